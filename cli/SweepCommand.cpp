#include "cli/SweepCommand.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "cli/SweepOptions.h"
#include "net/EchoSweeper.h"
#include "net/HostNames.h"
#include "net/SystemNameResolver.h"
#include "ranges/AddressText.h"
#include "scan/Export.h"
#include "scan/ScanDriver.h"
#include "settings/RangeStore.h"

namespace vantrel {
namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int) { interrupted = 1; }

// Redraws one progress line on standard error, at most every 200 ms.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled), started_(Clock::now()), drawn_(started_) {}

  void Update(const ScanProgress& progress, int answering, bool force = false) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (!force && now - drawn_ < std::chrono::milliseconds(200)) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double rate = seconds > 0 ? static_cast<double>(progress.walked) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(progress.total - progress.walked) / rate : 0.0;
    std::fprintf(stderr, "\r%lld/%lld addresses, %d answering, %.0f/s, %.0f s left\033[K",
                 static_cast<long long>(progress.walked), static_cast<long long>(progress.total), answering,
                 rate, left);
    std::fflush(stderr);
  }

  void Clear() {
    if (!enabled_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  Clock::time_point started_;
  Clock::time_point drawn_;
};

std::string OneLine(std::string message) {
  for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, ": ");
  return message;
}

void FillRangeList(MemoryRangeList& list, const SweepOptions& options) {
  if (!options.ranges.empty()) return;  // added by the caller
  LoadRangeList(list, SettingsFilePath(), [] { return ParseIpv4Address(GetLocalIPAddress()); });
}

// Runs the scan until it has ended and its names have arrived (Ctrl-C stops it early). Throws what
// the driver throws.
void Scan(ScanDriver& driver, std::mutex& mutex, std::condition_variable& woken, bool& wakeups,
          ProgressLine& progress) {
  bool stopped = false;
  driver.Start();
  while (driver.Busy()) {
    {
      std::unique_lock lock(mutex);
      // The time limit lets Ctrl-C and the progress line through when nothing else happens.
      woken.wait_for(lock, std::chrono::milliseconds(100), [&] { return wakeups; });
      wakeups = false;
    }
    if (interrupted && !stopped) {
      driver.Stop();
      stopped = true;
    }
    driver.Pump();
    progress.Update(driver.Progress(), static_cast<int>(driver.Rows().size()));
  }
}

// The window's export with -o; otherwise the same lines in UTF-8 with LF ends on standard output.
void WriteRows(std::span<const ScanRow> rows, const SweepOptions& options) {
  if (options.output) {
    ExportResults(*options.output, rows);
    return;
  }
  const std::string text = FormatExportText(rows, "\n");
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int RunSweepCommand(int argc, char** argv) {
  SweepOptions options;
  MemoryRangeList list;
  try {
    options = ParseSweepArguments(argc, argv);
    if (options.help) {
      std::fputs(SweepUsage().c_str(), stdout);
      return kSweepDone;
    }
    if (const auto refusal = AddRangeArguments(list, options.ranges)) {
      std::fprintf(stderr, "%s\n", refusal->c_str());
      return kSweepBadArguments;
    }
  } catch (const UsageError& error) {
    std::fprintf(stderr, "vantrel-sweep: %s (see vantrel-sweep --help)\n", error.what());
    return kSweepBadArguments;
  }

  interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  sigaction(SIGINT, &action, &previous);

  int status = kSweepDone;
  try {
    FillRangeList(list, options);
    EchoSweeper sweeper(options.echo);
    SystemNameResolver resolver;
    ScanEvents noEvents;  // the command polls the driver instead
    std::mutex mutex;
    std::condition_variable woken;
    bool wakeups = false;
    ProgressLine progress(::isatty(STDERR_FILENO) == 1);
    {
      ScanDriver driver(ScanSeams{list, sweeper, noEvents, options.names ? &resolver : nullptr,
                                  [&] {
                                    {
                                      std::lock_guard lock(mutex);
                                      wakeups = true;
                                    }
                                    woken.notify_one();
                                  }});
      try {
        Scan(driver, mutex, woken, wakeups, progress);
      } catch (...) {
        progress.Clear();
        throw;
      }
      progress.Clear();
      WriteRows(driver.Rows(), options);
    }
    if (interrupted) status = kSweepInterrupted;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "vantrel-sweep: %s\n", error.what());
    status = kSweepBadArguments;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vantrel-sweep: %s\n", OneLine(error.what()).c_str());
    status = kSweepFailed;
  }
  sigaction(SIGINT, &previous, nullptr);
  return status;
}

}  // namespace vantrel
