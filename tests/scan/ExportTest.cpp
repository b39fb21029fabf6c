// The export's bytes: header first, one "address,name" line per row, CP932 with CR LF.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "io/Files.h"
#include "scan/Export.h"
#include "tests/support/Files.h"

namespace vantrel {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

// Exports scan rows and compares the result byte for byte. FormatExportText is checked as UTF-8
// text, and ExportResults by reading back the file it wrote, so that a failure shows whether the
// formatting or the encoding and writing went wrong. Files go into a TempFolder that each case or
// test makes for itself. The expected CP932 bytes are written as escapes, because this source's
// own text is UTF-8.
constexpr Ipv4Address A(int a, int b, int c, int d) { return Ipv4Address::FromOctets(a, b, c, d); }

// "ＩＰアドレス,コンピュータ名" CR LF in CP932.
const std::string kHeaderCp932 =
    "\x82\x68\x82\x6F\x83\x41\x83\x68\x83\x8C\x83\x58,\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5B\x83\x5E\x96\xBC\r\n";

TEST(ExportTest, WritesTheseBytes) {
  const struct {
    const char* name;
    std::vector<ScanRow> rows;
    std::string utf8;   // FormatExportText with LF ends
    std::string bytes;  // the file
  } cases[] = {
      {"nothing found: the header alone", {}, "ＩＰアドレス,コンピュータ名\n", kHeaderCp932},
      {"a name and no name",
       {{A(192, 168, 0, 1), "pc01"}, {A(192, 168, 0, 7), ""}},
       "ＩＰアドレス,コンピュータ名\n192.168.0.1,pc01\n192.168.0.7,\n",
       kHeaderCp932 + "192.168.0.1,pc01\r\n192.168.0.7,\r\n"},
      {"a comma in a name is written as it is",
       {{A(10, 0, 0, 1), "a,b"}},
       "ＩＰアドレス,コンピュータ名\n10.0.0.1,a,b\n",
       kHeaderCp932 + "10.0.0.1,a,b\r\n"},
      {"a Japanese name in CP932",
       {{A(10, 200, 30, 4), "テスト"}},
       "ＩＰアドレス,コンピュータ名\n10.200.30.4,テスト\n",
       kHeaderCp932 + "10.200.30.4,\x83\x65\x83\x58\x83\x67\r\n"},
      {"names as the hosts file writes them: kanji in CP932, an accent CP932 lacks as ?",
       {{A(198, 18, 0, 3), "caf\xC3\xA9-pc"}, {A(198, 18, 0, 4), "日本語-pc"}},
       "ＩＰアドレス,コンピュータ名\n198.18.0.3,caf\xC3\xA9-pc\n198.18.0.4,日本語-pc\n",
       kHeaderCp932 + "198.18.0.3,caf?-pc\r\n198.18.0.4,\x93\xFA\x96\x7B\x8C\xEA-pc\r\n"},
      {"rows stay in their order, repeats kept",
       {{A(10, 0, 1, 2), "b"}, {A(10, 0, 0, 9), ""}, {A(10, 0, 1, 2), "b"}},
       "ＩＰアドレス,コンピュータ名\n10.0.1.2,b\n10.0.0.9,\n10.0.1.2,b\n",
       kHeaderCp932 + "10.0.1.2,b\r\n10.0.0.9,\r\n10.0.1.2,b\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The line end is passed in, so the text is compared with LF while the file below must have CR
    // LF.
    EXPECT_EQ(FormatExportText(c.rows, "\n"), c.utf8);
    TempFolder folder;
    const auto file = folder.Path() / "out.txt";
    ExportResults(file, c.rows);
    EXPECT_EQ(ReadBytes(file), c.bytes);
  }
}

TEST(ExportTest, FailureNamesTheFileAndLeavesNothingBehind) {
  TempFolder folder;
  // The parent folder does not exist, so the file cannot be created.
  const auto file = folder.Path() / "missing" / "out.txt";
  EXPECT_THROW(ExportResults(file, std::vector<ScanRow>{{A(10, 0, 0, 1), "x"}}), FileError);
  // The export must not create the absent folder on its way to failing.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "missing"));
}

// A name the resolver hands back may hold characters CP932 cannot show, or bytes that are not
// UTF-8 at all: each becomes "?", and the row is written like any other.
TEST(ExportTest, NameWithoutACp932FormStillExportsWithQuestionMarks) {
  TempFolder folder;
  const auto file = folder.Path() / "out.txt";
  // The number of question marks depends on how the bytes decode: the four bytes of
  // \xF0\x9F\x98\x80 are one valid character and give one "?", while \xFF and \xFE are each
  // invalid and give two. The last row shows that a name CP932 can hold is still converted
  // properly after the bad ones.
  ExportResults(file, std::vector<ScanRow>{{A(10, 0, 0, 1), "caf\xC3\xA9-pc"},
                                           {A(10, 0, 0, 2), "\xF0\x9F\x98\x80"},
                                           {A(10, 0, 0, 3), "\xFF\xFEpc"},
                                           {A(10, 0, 0, 4), "テスト"}});
  EXPECT_EQ(ReadBytes(file), kHeaderCp932 +
                                 "10.0.0.1,caf?-pc\r\n10.0.0.2,?\r\n10.0.0.3,??pc\r\n10.0.0.4,"
                                 "\x83\x65\x83\x58\x83\x67\r\n");
}

}  // namespace
}  // namespace vantrel
