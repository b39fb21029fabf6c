// The administrator's settings for the helper: what a file says, and which files are believed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "helper/HelperSettings.h"

namespace vantrel::helper {
namespace {

TEST(HelperSettings, FramesAreOnUnlessTheFileSaysExactlyOn) {
  const struct {
    const char* name;
    const char* text;
    bool frames;
  } cases[] = {
      {"empty", "", true},
      {"comments_only", "# frames = off\n", true},
      {"on", "frames = on\n", true},
      {"off", "frames = off\n", false},
      {"tight_and_crlf", "frames=off\r\n", false},
      {"trailing_comment", "frames = off  # slower, but the firewall sees every echo\n", false},
      {"typo_means_off", "frames = of\n", false},
      {"yes_is_not_on", "frames = yes\n", false},
      {"last_one_holds", "frames = off\nframes = on", true},
      {"unknown_key_ignored", "speed = 11\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHelperSettings(c.text).frames, c.frames) << c.name;
}

TEST(HelperSettings, OnlyARootOwnedFileNoOneElseMayWriteIsBelieved) {
  const std::filesystem::path folder = testing::TempDir();
  const std::filesystem::path file = folder / "icmp-helper.conf";
  std::ofstream(file) << "frames = off\n";
  ::chmod(file.c_str(), 0644);
  // The test's own file is root's only when the test runs as root (as in CI).
  EXPECT_EQ(ReadHelperSettings(file).frames, ::geteuid() != 0);
  ::chmod(file.c_str(), 0664);
  EXPECT_TRUE(ReadHelperSettings(file).frames) << "a file its group may write is not the administrator's";
  ::chmod(file.c_str(), 0646);
  EXPECT_TRUE(ReadHelperSettings(file).frames) << "nor one anyone may write";
  std::filesystem::remove(file);
  EXPECT_TRUE(ReadHelperSettings(file).frames) << "no file: the default";
  const std::filesystem::path link = folder / "icmp-helper-link.conf";
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/etc/hostname", link);
  EXPECT_TRUE(ReadHelperSettings(link).frames) << "a symbolic link is not followed";
  std::filesystem::remove(link);
}

}  // namespace
}  // namespace vantrel::helper
