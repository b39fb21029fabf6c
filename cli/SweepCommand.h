// The whole vantrel-sweep run: arguments, the scan through the scan driver, the output.
#pragma once

namespace vantrel {

// Exit statuses of vantrel-sweep.
inline constexpr int kSweepDone = 0;
inline constexpr int kSweepFailed = 1;
inline constexpr int kSweepBadArguments = 2;
// Stopped by a signal: this plus its number, as a shell reports it (SIGINT 130, SIGTERM 143,
// SIGHUP 129).
inline constexpr int kSweepStoppedBySignal = 128;

// Runs the command and returns its exit status. SIGINT (Ctrl-C), SIGTERM and SIGHUP stop the scan
// at once; the rows found so far are still written. Rows that cannot be written (standard output
// closed or full) give status 1 and one line on standard error.
int RunSweepCommand(int argc, char** argv);

}  // namespace vantrel
