#include "cli/SweepCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <span>

#include "cli/SweepOptions.h"
#include "io/Files.h"
#include "io/Notifier.h"
#include "io/OutputFile.h"
#include "io/SignalWake.h"
#include "net/link/LocalAddress.h"
#include "net/names/NameService.h"
#include "net/setup/SweepEngines.h"
#include "scan/Export.h"
#include "scan/ScanDriver.h"
#include "settings/ProgramFiles.h"
#include "settings/RangeStore.h"

namespace vantrel {
namespace {

// Ctrl-C, `timeout`, service managers and a closed terminal all stop the sweep the same way: the
// rows found so far are still written.
constexpr std::initializer_list<int> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// A standard descriptor that was closed when the program started would be handed out to the
// next file or socket we open, and the rows would go there. Each closed one gets /dev/null,
// read-only for standard output, so that writing the rows fails (EBADF) as it would have.
void ReserveStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", (fd == STDERR_FILENO ? O_WRONLY : O_RDONLY));
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// Writes to standard output and flushes; a failure (a full disk, /dev/full, a closed output) is
// a FileError, so the command can say so and exit 1 instead of losing rows without a word.
void WriteStandardOutput(std::string_view text) {
  errno = 0;
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  if (written != text.size() || std::fflush(stdout) != 0 || std::ferror(stdout))
    throw FileError("standard output", "write", errno != 0 ? errno : EIO);
}

// Redraws one progress line on standard error, at most every 200 ms.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressLine(bool enabled) : enabled_(enabled), started_(Clock::now()), drawn_(started_) {}

  // When the line is next due for a redraw; none when it is not shown.
  std::optional<Clock::time_point> NextRedraw() const {
    if (!enabled_) return std::nullopt;
    return drawn_ + kRedrawInterval;
  }

  void Update(const ScanProgress& progress, int answering, bool force = false) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (!force && now - drawn_ < kRedrawInterval) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double rate = seconds > 0 ? static_cast<double>(progress.walked) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(progress.total - progress.walked) / rate : 0.0;
    std::fprintf(stderr, "\r%lld/%lld addresses, %d answering, %.0f/s, %.0f s left\033[K",
                 static_cast<long long>(progress.walked), static_cast<long long>(progress.total), answering, rate,
                 left);
    std::fflush(stderr);
  }

  void Clear() {
    if (!enabled_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }

 private:
  static constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
  bool enabled_;
  Clock::time_point started_;
  Clock::time_point drawn_;
};

std::string OneLine(std::string message) {
  for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, ": ");
  return message;
}

void FillRangeList(RangeList& list, const SweepOptions& options) {
  if (!options.ranges.empty()) return;  // added by the caller
  LoadRangeList(list, SettingsFilePath(), GetLocalIPAddress);
}

// Runs the scan until it has ended and its names have arrived. Ctrl-C stops it at once: the rows
// found so far, with the answers that had arrived (which the stopped walk hands over at once),
// keep the names that have arrived, and the lookups still open are dropped with the driver.
// Returns the error that ended the scan, if any, once the names of the rows found before it have
// arrived too.
std::exception_ptr Scan(ScanDriver& driver, const Notifier& wake, const SignalWake& stopSignals,
                        ProgressLine& progress) {
  std::exception_ptr failure;
  const auto keepFailure = [&failure](const auto& step) {
    try {
      step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  bool stopped = false;
  keepFailure([&] { driver.Start(); });
  while (driver.Busy()) {
    // Woken by the scan and by the stop signals; the deadline only redraws the progress line. The
    // scan wakes it at every message, and each walk ends with one: the probe loop never waits
    // without a deadline, and the name lookups end at theirs.
    wake.Wait(progress.NextRedraw());
    if (stopSignals.FirstSignal() != 0 && !stopped) {
      driver.Stop();
      stopped = true;
    }
    keepFailure([&] { driver.Pump(); });
    if (stopped && !driver.StoppedWalkRunning()) break;
    progress.Update(driver.Progress(), static_cast<int>(driver.Rows().size()));
  }
  return failure;
}

// Errors that end a scan after it has listed rows (a bad item later in the list, a link lost
// under a walk): the rows are written before the error is told. Any other error writes nothing.
bool WritesRowsFirst(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const RangeItemError&) {
    return true;
  } catch (const LinkLost&) {
    return true;
  } catch (...) {
    return false;
  }
}

// One line for each notice of a range (one the kernel refused whole, ARP replies not believed):
// the range as it was given, and the notice.
void TellRangeNotices(std::span<const ScanNotice> notices, const RangeList& list, const SweepOptions& options) {
  for (const ScanNotice& notice : notices) {
    const std::string range = notice.item < static_cast<int>(options.ranges.size())
                                  ? options.ranges[static_cast<std::size_t>(notice.item)]
                                  : list.Text(notice.item);
    std::fprintf(stderr, "vantrel-sweep: %s: %s\n", range.c_str(), notice.reason.c_str());
  }
}

// The window's export with -o; otherwise the same lines in UTF-8 with LF ends on standard output.
void WriteRows(std::span<const ScanRow> rows, const SweepOptions& options) {
  if (options.output) {
    ExportResults(*options.output, rows);
    return;
  }
  WriteStandardOutput(FormatExportText(rows, "\n"));
}

// The settings file's name goes with an error about one of its items. A missing ICMP socket keeps
// its lines: what to do, one step a line, after the first.
std::string Describe(const std::exception& error, const SweepOptions& options) {
  if (dynamic_cast<const RangeItemError*>(&error) != nullptr && options.ranges.empty())
    return SettingsFilePath().string() + ": " + error.what();
  if (dynamic_cast<const IcmpUnavailable*>(&error) != nullptr) return error.what();
  return OneLine(error.what());
}

}  // namespace

int RunSweepCommand(int argc, char** argv) {
  ReserveStandardDescriptors();
  SweepOptions options;
  RangeList list;
  try {
    options = ParseSweepArguments(argc, argv);
    if (options.help) {
      WriteStandardOutput(SweepUsage());
      return kSweepDone;
    }
    if (options.version) {
      std::fputs(SweepVersion().c_str(), stdout);
      return kSweepDone;
    }
    if (const auto refusal = AddRangeArguments(list, options.ranges)) {
      std::fprintf(stderr, "%s\n", refusal->c_str());
      return kSweepBadArguments;
    }
  } catch (const UsageError& error) {
    std::fprintf(stderr, "vantrel-sweep: %s (see vantrel-sweep --help)\n", error.what());
    return kSweepBadArguments;
  } catch (const FileError& error) {
    std::fprintf(stderr, "vantrel-sweep: %s\n", error.what());
    return kSweepFailed;
  }

  int status = kSweepDone;
  try {
    const Notifier wake;
    const SignalWake stopSignals(kStopSignals, wake);
    std::optional<NameServiceSettings> nameSettings;
    if (options.names) {
      nameSettings.emplace();
      if (options.nameTimeout) nameSettings->SetAllTimeouts(*options.nameTimeout);
    }
    // Without CAP_NET_RAW the helper beside the program (else the installed one) probes for it.
    const SweepEngines engines = SetUpSweep({.echo = options.echo,
                                             .names = nameSettings,
                                             .raw = RawSocketSource::HeldOrHelper,
                                             .programFolder = ExecutableFolder()});
    FillRangeList(list, options);
    ScanEvents noEvents;  // the command polls the driver instead, and reads its rows at the end
    ProgressLine progress(::isatty(STDERR_FILENO) == 1);
    {
      ScanDriver driver(ScanSeams{.ranges = list,
                                  .prober = *engines.prober,
                                  .events = noEvents,
                                  .resolver = engines.resolver.get(),
                                  .wake = [&wake] { wake.Notify(); }});
      const std::exception_ptr failure = Scan(driver, wake, stopSignals, progress);
      progress.Clear();
      if (failure && !WritesRowsFirst(failure)) std::rethrow_exception(failure);
      WriteRows(driver.Rows(), options);
      TellRangeNotices(driver.Notices(), list, options);
      if (failure) std::rethrow_exception(failure);
    }
    if (stopSignals.FirstSignal() != 0) status = kSweepStoppedBySignal + stopSignals.FirstSignal();
  } catch (const RangeItemError& error) {
    std::fprintf(stderr, "vantrel-sweep: %s\n", Describe(error, options).c_str());
    status = kSweepBadArguments;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vantrel-sweep: %s\n", Describe(error, options).c_str());
    status = kSweepFailed;
  }
  return status;
}

}  // namespace vantrel
