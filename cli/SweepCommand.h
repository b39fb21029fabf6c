// The whole vantrel-sweep run: arguments, the scan through the scan driver, the output.
#pragma once

namespace vantrel {

// Exit statuses of vantrel-sweep.
inline constexpr int kSweepDone = 0;
inline constexpr int kSweepFailed = 1;
inline constexpr int kSweepBadArguments = 2;
inline constexpr int kSweepInterrupted = 130;

// Runs the command and returns its exit status. Ctrl-C (SIGINT) stops the scan at once; the
// rows found so far are still written.
int RunSweepCommand(int argc, char** argv);

}  // namespace vantrel
