#include "settings/RangeStore.h"

#include "io/Files.h"
#include "ranges/AddressText.h"
#include "settings/ProfileFile.h"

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

std::filesystem::path SettingsFilePath() { return ExecutableFolder() / "Kestrami.dat"; }

void LoadRangeList(RangeList& list, const std::filesystem::path& file,
                   const std::function<Ipv4Address()>& localAddress) {
  list.Clear();
  // One reading of the file serves every key, so the list comes from one consistent state of it.
  const ProfileDocument document = ProfileDocument::Load(file);
  const int count = StrToInt(document.Get(kListSection, kCountKey, "0"));
  if (count > 0) {
    for (int i = 0; i < count; ++i) {
      const std::string value = document.Get(kListSection, ItemKey(i), "");
      list.Append(value.size() > kItemPrefixLength ? value.substr(kItemPrefixLength) : std::string());
      if (!value.empty() && value.front() == '1') list.SetChecked(list.Count() - 1, true);
    }
    const int index = StrToInt(document.Get(kListSection, kIndexKey, "0"));
    // -1 is what a save writes when nothing was selected; any index without an item means the same.
    list.SetSelectedIndex(index >= 0 && index < list.Count() ? index : -1);
    return;
  }
  // Nothing stored (a negative count counts as none): offer the local host's own address.
  const Ipv4Address address = localAddress();
  list.Append(RangeEntryText(AddressRange(address, address)));
  list.SetSelectedIndex(0);
  list.SetChecked(0, true);
}

void SaveRangeList(const RangeList& list, const std::filesystem::path& file) {
  ProfileDocument document = ProfileDocument::Load(file);
  document.Set(kInfoSection, "Title", "Vantrel");
  document.Set(kInfoSection, "Version", kFileVersion);
  const int count = list.Count();
  document.Set(kListSection, kCountKey, std::to_string(count));
  // With no items the old Index stays as it was; it is not read while the count is 0.
  if (count > 0) {
    for (int i = 0; i < count; ++i)
      document.Set(kListSection, ItemKey(i), std::string(list.Checked(i) ? "1 " : "0 ") + list.Text(i));
    document.Set(kListSection, kIndexKey, std::to_string(list.SelectedIndex()));
  }
  document.Save(file);
}

}  // namespace vantrel
