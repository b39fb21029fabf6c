#include "settings/RangeStore.h"

#include <system_error>
#include <utility>
#include <vector>

#include "io/Files.h"
#include "io/OutputFile.h"
#include "ranges/AddressText.h"
#include "settings/ProfileFile.h"
#include "settings/ProgramFiles.h"

namespace vantrel {
namespace {

constexpr const char* kInfoSection = "Info";
constexpr const char* kListSection = "IpAdd";
constexpr const char* kCountKey = "IpAddCount";
constexpr const char* kIndexKey = "Index";
// The file layout's version, which stays 2.0.3 while the program's own version moves on.
constexpr const char* kFileVersion = "2.0.3";

std::string ItemKey(int index) { return "IpAdd" + std::to_string(index); }

// A stored item is its check mark ("1" = checked), a space, and the range entry.
constexpr std::size_t kItemPrefixLength = 2;

}  // namespace

StoredCountError::StoredCountError(int count)
    : std::runtime_error("IpAddCount=" + std::to_string(count) + " is more than the " +
                         std::to_string(kMostStoredItems) + " ranges a list can hold"),
      count_(count) {}

std::filesystem::path BackupPath(const std::filesystem::path& file) {
  std::filesystem::path backup = file;
  backup += ".bak";
  return backup;
}

void LoadRangeList(RangeList& list, const std::filesystem::path& file,
                   const std::function<Ipv4Address()>& localAddress) {
  list.Clear();
  // One reading of the file serves every key, so the list comes from one consistent state of it.
  const ProfileDocument document = ProfileDocument::Load(file);
  // Every key of the section at once: each item is then a lookup, not a walk through the file.
  const ProfileDocument::SectionReader stored = document.ReadSection(kListSection);
  const int count = StrToInt(stored.Get(kCountKey, "0"));
  if (count > kMostStoredItems) throw StoredCountError(count);
  if (count > 0) {
    std::vector<RangeItem> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::string value = stored.Get(ItemKey(i), "");
      items.emplace_back(value.size() > kItemPrefixLength ? value.substr(kItemPrefixLength) : std::string(),
                         !value.empty() && value.front() == '1');
    }
    list.Assign(std::move(items));
    const int index = StrToInt(stored.Get(kIndexKey, "0"));
    // -1 is what a save writes when nothing was selected; any index without an item means the same.
    list.SetSelectedIndex(index >= 0 && index < list.Count() ? index : -1);
    return;
  }
  // Nothing stored (a negative count counts as none): offer the local host's own address.
  const Ipv4Address address = localAddress();
  list.Append(RangeItem(AddressRange(address, address), true));
  list.SetSelectedIndex(0);
}

void SaveRangeList(const RangeList& list, const std::filesystem::path& file, bool keepOldAsBackup) {
  if (std::error_code error; keepOldAsBackup && std::filesystem::exists(file, error)) {
    const std::string old = ReadFileBytes(file);
    ReplaceFileAtomically(BackupPath(file), old, LinkHandling::ReplaceLink);
  }
  ProfileDocument document = ProfileDocument::Load(file);
  document.Set(kInfoSection, "Title", "Vantrel");
  document.Set(kInfoSection, "Version", kFileVersion);
  const int count = list.Count();
  std::vector<std::pair<std::string, std::string>> keys;
  keys.reserve(static_cast<std::size_t>(count) + 2);
  keys.emplace_back(kCountKey, std::to_string(count));
  // With no items the old Index stays as it was; it is not read while the count is 0.
  if (count > 0) {
    for (int i = 0; i < count; ++i)
      keys.emplace_back(ItemKey(i), std::string(list.Checked(i) ? "1 " : "0 ") + list.Text(i));
    keys.emplace_back(kIndexKey, std::to_string(list.SelectedIndex()));
  }
  // One pass for all keys, so that saving a long list stays linear.
  document.SetSection(kListSection, keys);
  CreateMissingFolders(file.parent_path());
  document.Save(file);
}

}  // namespace vantrel
