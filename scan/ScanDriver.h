// The scan: walks every checked range of the range list, probes each address once, and appends
// a row for each answering address, in address order, with its computer name.
//
// The driver belongs to one owner thread (the window's). Display(), Abort() and Pump() are called
// there and are the only places that touch the range list, the table and the commands. Probing
// runs on a walk thread and name lookups on a small pool; both hand their results back through a
// queue that Pump() drains. `wake` tells the owner, from any thread, that Pump() has work.
//
// Errors (an unparsable range entry, no ICMP socket) are thrown out of Display() or Pump() after
// the commands and caption are back in their idle state; rows found so far stay.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/HostNames.h"
#include "net/Prober.h"
#include "ranges/RangeList.h"
#include "scan/LookupPool.h"
#include "scan/ResultsTable.h"
#include "scan/ScanCommands.h"

namespace vantrel {

struct ScanProgress {
  std::int64_t walked = 0;  // addresses decided so far
  std::int64_t total = 0;   // addresses in the ranges that were checked when the scan began
};

struct ScanSeams {
  RangeList& ranges;
  ResultsTable& table;
  ScanCommands& commands;
  Prober& prober;
  NameResolver* resolver = nullptr;  // null: rows get no names
  std::function<void()> wake;        // any thread; must not block
  int lookupThreads = 16;
};

class ScanDriver {
 public:
  explicit ScanDriver(ScanSeams seams);
  ~ScanDriver();
  ScanDriver(const ScanDriver&) = delete;
  ScanDriver& operator=(const ScanDriver&) = delete;

  // Display: resets the table and starts a scan of the checked ranges.
  void Display();
  // Abort: no new probe after this; the commands and caption return to idle at once. Rows on the
  // table stay and their lookups still fill in.
  void Abort();
  // Applies what the walk and the lookups have delivered, and moves on to the next range.
  void Pump();

  ScanState State() const { return state_; }
  // Rows of the table in use, the header included.
  int ResultRowCount() const { return resultRowCount_; }
  bool AbortRequested() const { return abortRequested_; }
  ScanProgress Progress() const;
  // True while a walk or a lookup is still running, also after Abort.
  bool Busy() const;

 private:
  struct Event;
  struct Walk;

  void StartNextWalk();
  void LaunchWalk(std::vector<std::uint32_t> addresses);
  void StopWalks();
  void ReapWalks();
  void Finish();
  void MaybeFinish();
  void Post(Event event);
  void AppendRows(const std::vector<std::uint32_t>& addresses);
  void ApplyEvent(Event& event, std::exception_ptr& error);
  std::int64_t CountCheckedAddresses() const;

  ScanSeams seams_;
  ScanState state_ = ScanState::BeforeFirstScan;
  int resultRowCount_ = 0;
  bool abortRequested_ = false;

  std::uint64_t generation_ = 0;  // one per Display; results of older scans are ignored
  int itemIndex_ = 0;
  bool itemsDone_ = true;
  int pendingLookups_ = 0;      // lookups of the current scan not yet applied
  int outstandingLookups_ = 0;  // lookups of any scan not yet applied
  bool pumping_ = false;

  std::int64_t walkedBefore_ = 0;  // addresses of finished ranges of this scan
  std::int64_t total_ = 0;
  std::shared_ptr<Walk> currentWalk_;
  std::list<std::shared_ptr<Walk>> walks_;

  mutable std::mutex mutex_;
  std::deque<Event> events_;
  std::atomic<bool> stopping_{false};  // set by the destructor: no more wake calls

  LookupPool lookups_;  // last: its threads stop before the members they post to
};

}  // namespace vantrel
