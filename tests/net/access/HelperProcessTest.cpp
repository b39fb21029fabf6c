// Starting and ending the helper never waits for ever: a helper that says nothing is given up
// (ETIMEDOUT) and ended, and one that stays after its channel closes is ended. Stand-ins for the
// helper are small shell scripts; they sleep for two minutes, far longer than either wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "net/access/RawSockets.h"
#include "net/wire/IcmpHelperProtocol.h"
#include "tests/support/Files.h"

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStandInSleeps = std::chrono::seconds(120);

// A script at `path` that writes its pid to `pidFile`, then does `body`.
void WriteStandIn(const std::filesystem::path& path, const std::filesystem::path& pidFile, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

bool Running(const std::filesystem::path& pidFile) {
  std::ifstream in(pidFile);
  int pid = 0;
  return (in >> pid) && pid > 0 && ::kill(pid, 0) == 0;
}

// The start message as printf(1) writes it: every byte escaped in octal.
std::string StartMessageForPrintf() {
  std::string escaped;
  for (const std::uint8_t byte : WriteHelperStart({0, false})) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", byte);
    escaped += octal;
  }
  return escaped;
}

TEST(HelperProcess, AHelperThatNeverSpeaksIsGivenUpAndEnded) {
  const testing::TempFolder folder;
  WriteStandIn(folder / "helper", folder / "pid", "exec sleep 120");
  const auto started = Clock::now();
  const StartedHelper helper = RawSockets::ThroughHelper(folder / "helper")->StartHelper();
  EXPECT_FALSE(helper.process.has_value());
  EXPECT_EQ(helper.error, ETIMEDOUT);
  EXPECT_LT(Clock::now() - started, kStandInSleeps / 2);
  EXPECT_FALSE(Running(folder / "pid"));
}

TEST(HelperProcess, AHelperThatStaysAfterItsChannelClosesIsEnded) {
  const testing::TempFolder folder;
  // Says it started, then ignores the end of its channel.
  WriteStandIn(folder / "helper", folder / "pid",
               "printf '" + StartMessageForPrintf() + "' >&3\nexec 3>&-\nexec sleep 120");
  StartedHelper started = RawSockets::ThroughHelper(folder / "helper")->StartHelper();
  ASSERT_TRUE(started.process.has_value()) << std::strerror(started.error);
  std::optional<HelperProcess>& helper = started.process;
  EXPECT_TRUE(Running(folder / "pid"));
  const auto ending = Clock::now();
  helper.reset();
  EXPECT_LT(Clock::now() - ending, kStandInSleeps / 2);
  EXPECT_FALSE(Running(folder / "pid"));
}

}  // namespace
}  // namespace vantrel
