// Where the programs look for vantrel-icmp-helper: beside themselves, then the libexec folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "net/access/HelperLocation.h"
#include "net/wire/IcmpHelperProtocol.h"
#include "tests/support/Files.h"

namespace vantrel {
namespace {

TEST(HelperLocation, BesideTheProgramWhenAnExecutableFileIsThereElseTheInstalledOne) {
  enum class Beside { Nothing, Executable, NotExecutable, Folder, LinkToExecutable, DanglingLink };
  const struct {
    const char* name;
    Beside beside;
    bool chosen;  // the one beside the program, or else the installed one
  } cases[] = {
      {"nothing beside: the installed one", Beside::Nothing, false},
      {"an executable file beside", Beside::Executable, true},
      {"a file without execute permission beside", Beside::NotExecutable, false},
      {"a folder of that name beside", Beside::Folder, false},
      {"a link to an executable beside", Beside::LinkToExecutable, true},
      {"a link to nothing beside", Beside::DanglingLink, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempFolder folder;
    const std::filesystem::path programs = folder.Path() / "bin";
    const std::filesystem::path installed = folder.Path() / "libexec";
    std::filesystem::create_directories(programs);
    const std::filesystem::path beside = programs / kIcmpHelperName;
    const std::filesystem::path target = folder.Path() / "target";
    testing::WriteBytes(target, "#!/bin/sh\n", 0755);
    switch (c.beside) {
      case Beside::Nothing:
        break;
      case Beside::Executable:
        std::filesystem::copy_file(target, beside);
        break;
      case Beside::NotExecutable:
        testing::WriteBytes(beside, "#!/bin/sh\n", 0644);
        break;
      case Beside::Folder:
        std::filesystem::create_directory(beside);
        break;
      case Beside::LinkToExecutable:
        std::filesystem::create_symlink(target, beside);
        break;
      case Beside::DanglingLink:
        std::filesystem::create_symlink(folder.Path() / "missing", beside);
        break;
    }
    EXPECT_EQ(FindIcmpHelper(programs, installed), c.chosen ? beside : installed / kIcmpHelperName);
  }
}

TEST(HelperLocation, TheInstalledOneIsInTheLibexecFolderOfThisBuild) {
  const testing::TempFolder empty;
  // Where the package puts it under the build's prefix (/usr for the package, /usr/local by
  // default), as the manual pages and the README name it.
  EXPECT_EQ(FindIcmpHelper(empty.Path()),
            std::filesystem::path(VANTREL_TEST_INSTALL_PREFIX "/libexec/vantrel/vantrel-icmp-helper"));
}

}  // namespace
}  // namespace vantrel
