// The profile-file layer: lenient reads, writes that touch one line only.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "io/Files.h"
#include "settings/ProfileFile.h"
#include "tests/support/Files.h"

namespace vantrel::testing {
namespace {

// Checks the profile document against literal bytes. Tables of cases go through Parse, Get, Set
// and Serialize, whole-section calls are compared with key-by-key ones, refused input must leave
// the document as it was, and the last tests take the same calls through Load and Save on a real
// file. Expected results are complete byte strings, so a changed blank, spelling or line end fails
// a case. The tests share no state: each parses or loads its own document, and each disk test
// makes its own folder.
struct ReadCase {
  // Becomes part of the test's name, so it has to be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  // A std::string and not a C string because one case has a NUL inside the file, which needs an
  // explicit length.
  std::string file;
  const char* section;
  const char* key;
  // Goes through the same limits as a stored value: 300 bytes come back as 255, and "0  " comes
  // back as "0".
  std::string defaultValue;
  std::string expected;
};

// Test listings show the case name rather than the bytes of the case.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, ReadsTheValueOrTheDefault) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(ProfileDocument::Parse(c.file).Get(c.section, c.key, c.defaultValue), c.expected);
}

const std::string k300(300, 'x');
const std::string k255(255, 'x');

// Quotes go only as a pair: k=" 1 x " gives the value with its inner blanks, while a lone or
// unmatched quote stays part of the value. A key that is present with nothing after the equals
// sign yields the empty string, so the default "0" shows up only when the key or its section is
// absent.
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileReadTest,
    ::testing::Values(ReadCase{"ExactNames", "[IpAdd]\r\nIpAddCount=3\r\n", "IpAdd", "IpAddCount", "0", "3"},
                      ReadCase{"NamesIgnoreCase", "[IPADD]\r\nIPADDCOUNT=3\r\n", "ipadd", "IpAddCount", "0", "3"},
                      ReadCase{"BlanksAroundNamesAndValue", "  [ IpAdd ]  \n\t IpAddCount \t=  3 \t\n", "IpAdd",
                               "IpAddCount", "0", "3"},
                      ReadCase{"LfLineEnds", "[A]\nk=v\n", "A", "k", "", "v"},
                      ReadCase{"LastLineWithoutEnd", "[A]\r\nk=v", "A", "k", "", "v"},
                      ReadCase{"DoubleQuotesRemoved", "[A]\r\nk=\" 1 x \"\r\n", "A", "k", "", " 1 x "},
                      ReadCase{"LoneQuoteKept", "[A]\r\nk=\"\r\n", "A", "k", "", "\""},
                      ReadCase{"UnmatchedQuoteKept", "[A]\r\nk=\"abc\r\n", "A", "k", "", "\"abc"},
                      ReadCase{"EqualsSignInValue", "[A]\r\nk=a=b\r\n", "A", "k", "", "a=b"},
                      ReadCase{"EmptyValueIsNotTheDefault", "[A]\r\nk=\r\n", "A", "k", "0", ""},
                      ReadCase{"MissingKey", "[A]\r\nj=1\r\n", "A", "k", "0", "0"},
                      ReadCase{"MissingSection", "[B]\r\nk=1\r\n", "A", "k", "0", "0"},
                      ReadCase{"KeyOfTheNextSection", "[A]\r\nj=1\r\n[B]\r\nk=1\r\n", "A", "k", "0", "0"},
                      ReadCase{"KeyBeforeAnySection", "k=1\r\n[A]\r\n", "A", "k", "0", "0"},
                      ReadCase{"CommentIsNoKey", "[A]\r\n;k=1\r\n", "A", "k", "0", "0"},
                      ReadCase{"FirstOfTwoEqualKeys", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "", "1"},
                      ReadCase{"EmptyFile", "", "A", "k", "0", "0"},
                      ReadCase{"ValueCutAt255Bytes", "[A]\r\nk=" + k300 + "\r\n", "A", "k", "", k255},
                      ReadCase{"DefaultCutAt255Bytes", "", "A", "k", k300, k255},
                      ReadCase{"DefaultLosesTrailingBlanks", "", "A", "k", "0  ", "0"},
                      ReadCase{"ValueCutAtNul", std::string("[A]\r\nk=ab\0cd\r\n", 13), "A", "k", "", "ab"},
                      ReadCase{"ByteOrderMarkBeforeTheFirstSection", "\xEF\xBB\xBF[IpAdd]\r\nIpAddCount=3\r\n", "IpAdd",
                               "IpAddCount", "0", "3"},
                      ReadCase{"CrOnlyLineEnds", "[A]\rj=1\rk=v\r[B]\rk=w\r", "A", "k", "", "v"},
                      ReadCase{"MixedLineEnds", "[A]\nj=1\r\nk=v\r", "A", "k", "", "v"},
                      // テスト in CP932: bytes above 0x7F pass through untouched.
                      ReadCase{"Cp932BytesKept", "[A]\r\nk=\x83\x65\x83\x58\x83\x67\r\n", "A", "k", "",
                               "\x83\x65\x83\x58\x83\x67"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both file texts are complete, so a case also pins down what a write leaves alone.
struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  // Chosen to read back exactly as written, with no outer blanks and well under 255 bytes, since
  // the test compares Get with this text.
  const char* value;
  std::string after;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of WriteCase.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriteTest, ChangesOnlyTheLineOfTheKey) {
  const WriteCase& c = GetParam();
  ProfileDocument document = ProfileDocument::Parse(c.before);
  document.Set(c.section, c.key, c.value);
  EXPECT_EQ(document.Serialize(), c.after);
  EXPECT_EQ(document.Get(c.section, c.key, "<none>"), c.value);
  EXPECT_EQ(ProfileDocument::Parse(document.Serialize()).Get(c.section, c.key, "<none>"), c.value);
}

// A new key goes after the last line of its section that is not blank: n=5 lands between k=1 and
// the empty line before [B]. Added lines take the file's own kind of line end, and CR LF when the
// file is empty. A replaced line loses its blanks ("  IPADDCOUNT = 3 " becomes "IPADDCOUNT=1"),
// but setting the value it already has leaves the line as it is.
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileWriteTest,
    ::testing::Values(
        WriteCase{"NewFileUsesCrLf", "", "IpAdd", "IpAddCount", "1", "[IpAdd]\r\nIpAddCount=1\r\n"},
        WriteCase{"ReplaceKeepsTheFilesSpellingAndOtherLines", "; list\r\n[IPADD]\r\n  IPADDCOUNT = 3 \r\nX=1\r\n",
                  "IpAdd", "IpAddCount", "1", "; list\r\n[IPADD]\r\nIPADDCOUNT=1\r\nX=1\r\n"},
        WriteCase{"NewKeyEndsItsSectionBeforeBlankLines", "[A]\r\nk=1\r\n\r\n[B]\r\nj=2\r\n", "a", "n", "5",
                  "[A]\r\nk=1\r\nn=5\r\n\r\n[B]\r\nj=2\r\n"},
        WriteCase{"NewKeyInEmptySection", "[A]\r\n[B]\r\n", "A", "n", "5", "[A]\r\nn=5\r\n[B]\r\n"},
        WriteCase{"NewSectionAtTheEnd", "[A]\r\nk=1\r\n", "B", "j", "2", "[A]\r\nk=1\r\n[B]\r\nj=2\r\n"},
        WriteCase{"LfFileGetsLfLines", "[A]\nk=1\n", "A", "n", "5", "[A]\nk=1\nn=5\n"},
        WriteCase{"UnterminatedLastLineGetsAnEnd", "[A]\r\nk=1", "A", "n", "5", "[A]\r\nk=1\r\nn=5\r\n"},
        WriteCase{"ReplaceKeepsAMissingEnd", "[A]\r\nk=1", "A", "k", "2", "[A]\r\nk=2"},
        WriteCase{"KeyOnlyInLaterSectionIsAdded", "[A]\r\n[B]\r\nk=1\r\n", "A", "k", "2",
                  "[A]\r\nk=2\r\n[B]\r\nk=1\r\n"},
        WriteCase{"SameValueLeavesTheLineAlone", "[A]\r\n  k = 1 \r\n", "A", "K", "1", "[A]\r\n  k = 1 \r\n"},
        WriteCase{"EmptyValue", "[A]\r\nk=1\r\n", "A", "k", "", "[A]\r\nk=\r\n"},
        WriteCase{"ByteOrderMarkKeptAndItsSectionFound", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "2",
                  "\xEF\xBB\xBF[A]\r\nk=2\r\n"},
        WriteCase{"CrOnlyFileGetsCrLines", "[A]\rk=1\r", "A", "n", "5", "[A]\rk=1\rn=5\r"},
        // Found by fuzzing: a section line ended by a lone CR as the file's last byte.
        WriteCase{"SectionEndedByALoneCrAtTheEnd", "[B]\nx=1\n[A\r", "A", "k", "3", "[B]\nx=1\n[A\rk=3\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading or writing a whole section at once gives what key-by-key calls give.
TEST(ProfileDocumentTest, WholeSectionsReadAndWriteAsKeyByKey) {
  // The blanks and lower case in " ipadd1 " check that SetSection matches names as loosely as Set
  // does. The order counts too, because keys the file lacks are added in this order.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"IpAddCount", "3"}, {"IpAdd0", "1 a"}, {" ipadd1 ", "0 b"}, {"IpAdd2", "1 c"}, {"Index", "1"}};
  // Nothing at all, old keys with a following section, a last line without an end, a key stored
  // twice, and a section that appears twice with the key in its second part.
  const std::string files[] = {
      "",
      "[IpAdd]\r\nIpAddCount=1\r\nIPADD0=0 old\r\nIpAdd5=kept\r\n\r\n[Info]\r\nTitle=x\r\n",
      "; c\n[Other]\nk=1\n[ipadd]\nIndex=1\nIpAdd2=1 c",
      "[IpAdd]\rIpAdd0=1 a\rIpAdd0=second\r",
      "\xEF\xBB\xBF[IpAdd]\r\n[IpAdd]\r\nIpAdd1=0 b\r\n",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ProfileDocument oneByOne = ProfileDocument::Parse(file);
    for (const auto& [key, value] : keys) oneByOne.Set("IpAdd", key, value);
    ProfileDocument together = ProfileDocument::Parse(file);
    together.SetSection("IpAdd", keys);
    EXPECT_EQ(together.Serialize(), oneByOne.Serialize());

    // Parsed afresh from the original text, so the reader is tried on keys the file lacks and on
    // values not yet replaced.
    const ProfileDocument before = ProfileDocument::Parse(file);
    const ProfileDocument::SectionReader reader = before.ReadSection("ipadd");
    // The trailing blank in "none " is deliberate: Get drops it from a default, and the reader has
    // to do the same.
    for (const char* key : {"IpAddCount", "IpAdd0", "IPADD1", "IpAdd5", "Index", "Missing"})
      EXPECT_EQ(reader.Get(key, "none "), before.Get("IpAdd", key, "none ")) << key;
  }
  ProfileDocument refused = ProfileDocument::Parse("[A]\r\nk=1\r\n");
  // The valid pair comes first, so k would already be 2 if pairs were stored while being checked.
  // The unchanged text below shows that one bad key refuses the whole call.
  EXPECT_THROW(refused.SetSection("A", {{"k", "2"}, {"bad=key", "v"}}), std::invalid_argument);
  EXPECT_EQ(refused.Serialize(), "[A]\r\nk=1\r\n");
}

TEST(ProfileDocumentTest, RefusesWhatCannotBeStoredOnOneLine) {
  const struct {
    const char* name;
    // Strings rather than C strings so that the last value can carry a NUL between a and b.
    std::string section, key, value;
  } cases[] = {
      {"bracket in section", "A]", "k", "v"},
      {"empty section", " ", "k", "v"},
      {"equals in key", "A", "k=1", "v"},
      {"empty key", "A", "", "v"},
      {"key that reads as comment", "A", ";k", "v"},
      {"line feed in value", "A", "k", "a\nb"},
      {"carriage return in value", "A", "k", "a\rb"},
      {"NUL in value", "A", "k", std::string("a\0b", 3)},
  };
  // Already holds k, so the refused values are aimed at an existing line that a partial write
  // would damage.
  const std::string before = "[A]\r\nk=1\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileDocument document = ProfileDocument::Parse(before);
    EXPECT_THROW(document.Set(c.section, c.key, c.value), std::invalid_argument);
    EXPECT_EQ(document.Serialize(), before);
  }
}

TEST(ProfileFileOnDiskTest, LoadsChangesAndSavesTheFile) {
  TempFolder folder;
  const auto file = folder.Path() / "test.ini";
  EXPECT_EQ(ProfileDocument::Load(file).Get("IpAdd", "IpAddCount", "0"), "0");  // no file yet
  // Every round loads, changes and saves anew. The first creates the file, and the second has to
  // carry over the section written by the first.
  for (const auto& [section, key, value] : {std::tuple{"IpAdd", "IpAddCount", "4"}, {"Info", "Title", "Vantrel"}}) {
    ProfileDocument document = ProfileDocument::Load(file);
    document.Set(section, key, value);
    document.Save(file);
  }
  EXPECT_EQ(ReadBytes(file), "[IpAdd]\r\nIpAddCount=4\r\n[Info]\r\nTitle=Vantrel\r\n");
  EXPECT_EQ(ProfileDocument::Load(file).Get("ipadd", "ipaddcount", "0"), "4");
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST(ProfileFileOnDiskTest, FolderWhereTheFileShouldBeIsAnErrorNotAnEmptyFile) {
  TempFolder folder;
  const auto file = folder.Path() / "test.ini";
  // A missing file loads as an empty document, so this folder checks that other failures to read
  // are not taken for a missing file.
  std::filesystem::create_directory(file);
  EXPECT_THROW(ProfileDocument::Load(file), FileError);
  EXPECT_THROW(ProfileDocument().Save(file), FileError);
}

}  // namespace
}  // namespace vantrel::testing
