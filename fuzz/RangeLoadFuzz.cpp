// The stored range list: any settings file loads into a consistent list or is refused with the
// documented errors, and what was loaded saves and loads back the same.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz/FuzzSupport.h"
#include "io/Files.h"
#include "ranges/AddressText.h"
#include "ranges/RangeList.h"
#include "settings/ProfileFile.h"
#include "settings/RangeStore.h"

namespace {

using vantrel::fuzz::Require;

// Counts above this are left out: a list of a million empty items takes the load a second, which
// reaches no more of the reader than a thousand do. Counts above kMostStoredItems are refused by
// the load itself and are tried.
constexpr int kLargestCountTried = 1000;

// A folder of this process's own, in memory where possible (saves flush to disk).
class ScratchFolder {
 public:
  ScratchFolder() {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = (base / "vantrel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string TrimEnd(std::string text) {
  text.erase(text.find_last_not_of(" \t") + 1);
  return text;
}

void RequireSameList(const vantrel::RangeList& a, const vantrel::RangeList& b) {
  Require(a.Count() == b.Count(), "same number of items after a save and a load");
  Require(a.SelectedIndex() == b.SelectedIndex(), "same selection after a save and a load");
  for (int i = 0; i < a.Count(); ++i) {
    Require(a.Checked(i) == b.Checked(i), "same check marks after a save and a load");
    // Values are read with their blanks trimmed, so trailing blanks of a text do not survive.
    Require(TrimEnd(a.Text(i)) == TrimEnd(b.Text(i)), "same texts after a save and a load");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder folder;
  const std::string_view bytes = vantrel::fuzz::AsText(data, size);
  try {
    const int count = vantrel::StrToInt(vantrel::ProfileDocument::Parse(bytes).Get("IpAdd", "IpAddCount", "0"));
    if (count > kLargestCountTried && count <= vantrel::kMostStoredItems) return 0;
  } catch (const vantrel::ConversionError&) {
  }
  const auto file = folder.Path() / "Kestrami.dat";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const auto local = [] { return vantrel::Ipv4Address::FromOctets(127, 0, 0, 1); };
  vantrel::RangeList list;
  try {
    vantrel::LoadRangeList(list, file, local);
  } catch (const vantrel::ConversionError&) {
    return 0;  // a count or index that is not a number: the documented refusal
  } catch (const vantrel::StoredCountError&) {
    Require(list.Count() == 0, "a count beyond the bound leaves the list empty");
    return 0;
  }
  Require(list.Count() >= 1, "a load gives at least one item");
  Require(list.SelectedIndex() >= -1 && list.SelectedIndex() < list.Count(), "the selection names an item or none");

  const auto copy = folder.Path() / "copy.dat";
  std::filesystem::remove(copy);
  vantrel::SaveRangeList(list, copy);
  vantrel::RangeList again;
  vantrel::LoadRangeList(again, copy, local);
  RequireSameList(list, again);
  return 0;
}
