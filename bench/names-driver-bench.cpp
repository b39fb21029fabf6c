// The scan driver with the real echo engine and a real name resolver, as the window drives it, in
// a testbed's scanner namespace (bench/names-bench.sh runs it there). Prints how long a scan takes
// until its last name has settled:
//   fresh:  one scan of RANGE.
//   abort:  a scan of RANGE is stopped once ROWS rows are found (their names still open), and a
//           new scan of RANGE is started at once, as Abort then Display do; the new scan's time.
//   names-driver-bench fresh|abort RANGE [--rows N] [--resolver service|system] [--name-timeout MS]
// RANGE is "a.b.c.d-a.b.c.e". Nothing is probed outside the namespace it runs in.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/AddressRange.h"
#include "io/Notifier.h"
#include "net/echo/EchoSettings.h"
#include "net/echo/EchoSweeper.h"
#include "net/names/NameService.h"
#include "net/names/SystemNameResolver.h"
#include "ranges/AddressText.h"
#include "ranges/RangeList.h"
#include "scan/ScanDriver.h"

namespace {

using Clock = std::chrono::steady_clock;

// Pumps until `done` says so; returns false when `limit` passed first.
template <typename Done>
bool PumpUntil(vantrel::ScanDriver& driver, const vantrel::Notifier& wake, Clock::time_point limit, Done done) {
  while (!done()) {
    if (Clock::now() > limit) return false;
    wake.Wait(limit);
    driver.Pump();
  }
  return true;
}

std::size_t Named(const vantrel::ScanDriver& driver) {
  std::size_t named = 0;
  for (const auto& row : driver.Rows()) named += row.name.empty() ? 0 : 1;
  return named;
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "fresh") != 0 && std::strcmp(argv[1], "abort") != 0)) {
    std::fprintf(stderr,
                 "usage: names-driver-bench fresh|abort RANGE [--rows N] [--resolver service|system] "
                 "[--name-timeout MS]\n");
    return 2;
  }
  const bool abort = std::strcmp(argv[1], "abort") == 0;
  const std::string range = argv[2];
  std::size_t abortRows = 1000;
  bool system = false;
  vantrel::NameServiceSettings settings;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) abortRows = std::stoul(argv[i + 1]);
    if (std::strcmp(argv[i], "--resolver") == 0) system = std::strcmp(argv[i + 1], "system") == 0;
    if (std::strcmp(argv[i], "--name-timeout") == 0)
      settings.SetAllTimeouts(std::chrono::milliseconds(std::stoi(argv[i + 1])));
  }
  const auto hyphen = range.find('-');
  const vantrel::AddressRange addresses(vantrel::ParseIpv4Address(range.substr(0, hyphen)),
                                        vantrel::ParseIpv4Address(range.substr(hyphen + 1)));

  vantrel::RangeList list;
  list.Append(vantrel::RangeEntryText(addresses));
  list.SetChecked(0, true);
  vantrel::EchoSweeper sweeper{vantrel::EchoSettings{}};
  std::unique_ptr<vantrel::NameResolver> resolver;
  if (system)
    resolver = std::make_unique<vantrel::SystemNameResolver>();
  else
    resolver = std::make_unique<vantrel::NameService>(settings);
  vantrel::ScanEvents events;
  const vantrel::Notifier wake;
  vantrel::ScanDriver driver(vantrel::ScanSeams{
      .ranges = list,
      .prober = sweeper,
      .events = events,
      .resolver = resolver.get(),
      .wake = [&wake] { wake.Notify(); },
  });
  const auto limit = Clock::now() + std::chrono::seconds(60);

  if (abort) {
    driver.Start();
    if (!PumpUntil(driver, wake, limit, [&] { return driver.Rows().size() >= abortRows; })) {
      std::printf("abort: never reached %zu rows\n", abortRows);
      return 1;
    }
    const std::size_t rowsAtAbort = driver.Rows().size();
    const std::size_t namedAtAbort = Named(driver);
    const bool stillScanning = driver.State() == vantrel::ScanState::Scanning;
    driver.Stop();
    const auto start = Clock::now();
    driver.Start();
    const bool settled = PumpUntil(driver, wake, start + std::chrono::seconds(60), [&] { return !driver.Busy(); });
    std::printf("abort: stopped at %zu rows (%zu named, walk %s), new scan %s%.0f ms, %zu rows, %zu named\n",
                rowsAtAbort, namedAtAbort, stillScanning ? "running" : "done", settled ? "" : "> ",
                MillisecondsSince(start), driver.Rows().size(), Named(driver));
    return 0;
  }
  const auto start = Clock::now();
  driver.Start();
  const bool settled = PumpUntil(driver, wake, limit, [&] { return !driver.Busy(); });
  std::printf("fresh: scan %s%.0f ms, %zu rows, %zu named\n", settled ? "" : "> ", MillisecondsSince(start),
              driver.Rows().size(), Named(driver));
  return 0;
}
