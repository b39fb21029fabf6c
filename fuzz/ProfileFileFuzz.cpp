// The profile-file reader: any bytes parse, serialize back unchanged, and a key that is set reads
// back as set, before and after another parse, without disturbing other keys.
//
// Input: "SECTION\0KEY\0VALUE\0FILE BYTES"; with fewer NULs the whole input is the file and the
// key set is IpAdd/IpAddCount.
#include <algorithm>
#include <stdexcept>

#include "fuzz/FuzzSupport.h"
#include "settings/ProfileFile.h"

namespace {

using vantrel::ProfileDocument;
using vantrel::fuzz::Require;

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return fold(x) == fold(y);
  });
}

// What a read of a value stored as `value` gives: blanks trimmed, one pair of enclosing double
// quotes removed, at most kProfileValueLimit bytes.
std::string ExpectedRead(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value.substr(0, vantrel::kProfileValueLimit));
}

struct Key {
  const char* section;
  const char* key;
};
constexpr Key kWatched[] = {{"Info", "Title"}, {"IpAdd", "IpAddCount"}, {"IpAdd", "IpAdd0"}, {"IpAdd", "Index"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vantrel::fuzz::AsText(data, size);
  auto parts = vantrel::fuzz::SplitAtNul(input, 4);
  std::string section = "IpAdd", key = "IpAddCount", value = "3";
  std::string_view file = input;
  if (parts.size() == 4) {
    section = parts[0];
    key = parts[1];
    value = parts[2];
    file = parts[3];
  }

  ProfileDocument document = ProfileDocument::Parse(file);
  Require(document.Serialize() == file, "Parse then Serialize gives the bytes back");
  std::vector<std::string> watchedBefore;
  for (const Key& watched : kWatched) {
    const std::string read = document.Get(watched.section, watched.key, "default ");
    Require(read.size() <= vantrel::kProfileValueLimit, "a read is at most 255 bytes");
    Require(read.find('\0') == std::string::npos, "a read holds no NUL");
    watchedBefore.push_back(read);
  }

  try {
    document.Set(section, key, value);
  } catch (const std::invalid_argument&) {
    Require(document.Serialize() == file, "a refused Set changes nothing");
    return 0;
  }
  const std::string expected = ExpectedRead(value);
  Require(document.Get(section, key, "") == expected, "a key reads back as set");
  const ProfileDocument reparsed = ProfileDocument::Parse(document.Serialize());
  Require(reparsed.Get(section, key, "") == expected, "a key reads back as set after a new parse");
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    if (SameName(kWatched[i].section, section) && SameName(kWatched[i].key, key)) continue;
    Require(reparsed.Get(kWatched[i].section, kWatched[i].key, "default ") == watchedBefore[i],
            "setting one key leaves the others as they were");
  }
  return 0;
}
