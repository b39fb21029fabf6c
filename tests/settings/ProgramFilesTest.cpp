// Where the settings file and readme.txt are looked for: beside the executable or in the places
// an installed program uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/ProgramFiles.h"

namespace vantrel::testing {
namespace {

using std::filesystem::path;

struct SettingsPlaceCase {
  std::string name;
  SettingsPlaceFacts facts;
  path expected;
};

std::ostream& operator<<(std::ostream& out, const SettingsPlaceCase& c) { return out << c.name; }

SettingsPlaceFacts Facts(bool holdsSettings, bool writable, bool installed, std::string xdg = "/home/u/.cfg",
                         std::string home = "/home/u") {
  return {.executableFolder = "/opt/vantrel",
          .settingsBesideExecutable = holdsSettings,
          .executableFolderWritable = writable,
          .executableFolderInstalled = installed,
          .xdgConfigHome = std::move(xdg),
          .home = std::move(home)};
}

const path kBeside = "/opt/vantrel/Kestrami.dat";
const path kXdg = "/home/u/.cfg/vantrel/Kestrami.dat";
const path kHomeConfig = "/home/u/.config/vantrel/Kestrami.dat";

class SettingsPlaceTest : public ::testing::TestWithParam<SettingsPlaceCase> {};

TEST_P(SettingsPlaceTest, ChoosesTheFile) { EXPECT_EQ(ChooseSettingsFile(GetParam().facts), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPlaceTest,
    ::testing::Values(
        // A copy in a folder of its own works as it always has.
        SettingsPlaceCase{"portable_writable_folder", Facts(false, true, false), kBeside},
        SettingsPlaceCase{"portable_folder_with_settings", Facts(true, true, false), kBeside},
        // A file that is already there is used even where no new one would be made.
        SettingsPlaceCase{"read_only_folder_with_settings", Facts(true, false, false), kBeside},
        SettingsPlaceCase{"installed_folder_with_settings", Facts(true, true, true), kBeside},
        // Installed, or a folder the user cannot write: the user's configuration folder.
        SettingsPlaceCase{"read_only_folder", Facts(false, false, false), kXdg},
        SettingsPlaceCase{"installed_folder_writable_by_root", Facts(false, true, true), kXdg},
        SettingsPlaceCase{"installed_folder", Facts(false, false, true), kXdg},
        SettingsPlaceCase{"xdg_unset_uses_home", Facts(false, false, true, ""), kHomeConfig},
        SettingsPlaceCase{"xdg_relative_is_ignored", Facts(false, false, true, "cfg"), kHomeConfig},
        SettingsPlaceCase{"no_xdg_no_home_stays_beside", Facts(false, false, true, "", ""), kBeside},
        SettingsPlaceCase{"xdg_without_home", Facts(false, false, true, "/x", ""), path("/x/vantrel/Kestrami.dat")}),
    [](const auto& info) { return info.param.name; });

// The export dialog opens where a copy keeps its settings, and in the documents folder (or home)
// of the user of an installed program, whose folder they cannot write.
TEST(ExportFolderTest, BesideACopyOtherwiseTheUsersDocuments) {
  const struct {
    const char* name;
    SettingsPlaceFacts facts;
    path documents;
    path expected;
  } cases[] = {
      {"portable copy", Facts(false, true, false), "/home/u/Documents", "/opt/vantrel"},
      {"settings beside a read-only copy", Facts(true, false, false), "/home/u/Documents", "/opt/vantrel"},
      {"installed", Facts(false, false, true), "/home/u/Documents", "/home/u/Documents"},
      {"installed, run by root", Facts(false, true, true), "/root/Documents", "/root/Documents"},
      {"no documents folder", Facts(false, false, true), "", "/home/u"},
      {"nothing else", Facts(false, false, true, "", ""), "", "/opt/vantrel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseExportFolder(c.facts, c.documents), c.expected);
  }
}

// The test program runs from its build folder, a writable folder of its own: a portable copy.
TEST(SettingsFilePathTest, KeepsKestramiDatBesideACopyInAWritableFolder) {
  EXPECT_EQ(SettingsFilePath(), std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Kestrami.dat");
}

TEST(AboutFileTest, BesideTheExecutableFirstThenTheDataFolder) {
  const struct {
    const char* name;
    bool beside;
    path expected;
  } cases[] = {
      {"beside", true, "/opt/vantrel/readme.txt"},
      {"installed", false, "/usr/share/vantrel/readme.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseAboutFile("/opt/vantrel", c.beside, "/usr/share/vantrel"), c.expected);
  }
}

}  // namespace
}  // namespace vantrel::testing
