// The scan: walks every checked range of the range list, probes each address, and keeps a row
// for each answering address, in address order, with its computer name.
//
// The driver belongs to one owner thread. Start(), Stop() and Pump() are called there and are the
// only places that read the range list, change the rows and call the row sink and the events.
// Probing runs in a walk task, on the executor, and name lookups in the resolver; both hand their
// results back through a queue that Pump() drains. `wake` tells the owner, from any thread, that
// Pump() has work.
//
// An address's name is asked for as soon as the prober tells that it answered, even while
// addresses below it are still undecided; its row is listed in address order all the same, and
// gets its name when both have come. A prober that tells answers only in address order gets its
// lookups as its rows are listed. No address of a walk is asked for twice.
//
// Every scan has two stop sources of its own, whose tokens go with each piece of its work: one for
// its walk, requested by Stop(), and one for its name lookups, requested when the next Start()
// replaces the scan (or the driver goes), so that the rows a stopped scan found still get their
// names. Nothing of an old scan is waited for, and nothing of it reaches a later scan.
//
// Errors (an item whose entry cannot be read, no ICMP socket, a link lost under a walk) are thrown
// out of Start() or Pump() once the scan is back to AfterScan; the rows found so far stay and their
// names still arrive. A checked item that is not a range is met when the walk reaches it: the
// items before it are swept and listed first, and the progress total counts only those.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/seams/NameResolver.h"
#include "net/seams/Prober.h"
#include "ranges/AddressText.h"
#include "ranges/RangeList.h"
#include "scan/Executor.h"
#include "scan/ScanEvents.h"
#include "scan/ScanRow.h"
#include "scan/ScanRowSink.h"
#include "scan/ScanState.h"

namespace vantrel {

// A checked item whose entry is not a range. Index() counts from 0; the message counts from 1, as
// a person does, and quotes the entry: item 3 "10.0.x.1        - 10.0.0.5" is not a range: ...
// Text() and GetReason() are those of the part that failed to convert.
class RangeItemError : public ConversionError {
 public:
  RangeItemError(int index, std::string entry, const ConversionError& cause);
  int Index() const { return index_; }
  const std::string& Entry() const { return entry_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int index_;
  std::string entry_;
  std::string message_;
};

struct ScanSeams {
  RangeList& ranges;
  Prober& prober;
  ScanEvents& events;
  ScanRowSink* rowSink = nullptr;    // null: the rows are read from Rows() alone
  NameResolver* resolver = nullptr;  // null: rows get no names
  std::function<void()> wake = {};   // any thread; must not block
  // Runs the walks; null: a thread for each, waited for when the driver goes. One given here
  // must not run a walk once the prober is gone.
  Executor* executor = nullptr;
};

class ScanDriver {
 public:
  // Results handed back in one Pump() at most, so that a whole block answering at once never
  // holds the owner's thread for long; the rest waits for the next Pump().
  static constexpr std::size_t kResultsPerPump = 4096;
  // A walk wakes the owner each time another 1/kProgressWakes of the scan's addresses has been
  // probed, answering or not, so that ProgressChanged follows a bar of as many steps without the
  // owner polling.
  static constexpr std::int64_t kProgressWakes = 1000;

  explicit ScanDriver(ScanSeams seams);
  // Stops the walk and drops the lookups; waits only for the walk threads of its own executor to
  // return, which they do soon after their stop.
  ~ScanDriver();
  ScanDriver(const ScanDriver&) = delete;
  ScanDriver& operator=(const ScanDriver&) = delete;

  // Stops a scan that is running, empties the rows and drops every piece of work of the last scan
  // without waiting for it. Then, unless the list has no items (the state stays as it was), starts
  // a scan of the checked ranges: the list is read item by item as the walk reaches it, so items
  // changed during the scan count from the next item on. Throws RangeItemError, before any probe,
  // when the first checked item is not a range.
  void Start();
  // No probe after this; the state is AfterScan at once. The rows stay, the answers that had
  // arrived before the stop are still listed as the walk hands them over (in address order, after
  // the rows; lower addresses still undecided are not listed), and the names of all these rows
  // still arrive. Does nothing unless a scan is running.
  void Stop();
  // Applies what the walk and the lookups have delivered (at most kResultsPerPump results; `wake`
  // is called again when more are waiting) and moves on to the next range.
  void Pump();

  ScanState State() const { return machine_.State(); }
  // The rows the row sink has been handed so far, with their names.
  const std::vector<ScanRow>& Rows() const { return rows_; }
  // What the sweeps of this scan's checked items said of them as a whole, in the order they were
  // walked (SweepSummary::notices).
  const std::vector<ScanNotice>& Notices() const { return notices_; }
  ScanProgress Progress() const;
  // True while the scan runs, a stopped walk has still to hand over its answers, or names of the
  // rows are still to come.
  bool Busy() const;
  // True after Stop() until the stopped walk has handed over the answers that had arrived.
  bool StoppedWalkRunning() const { return stoppedWalkRunning_; }

 private:
  struct Message;
  struct Mailbox;
  struct Walk;
  // An answering address of the walk being listed, and its index in the walk.
  struct Answer {
    Ipv4Address address;
    std::size_t index = 0;
  };
  // A lookup begun when its address answered, before its row was listed: the row, once listed,
  // and the name, when it came before the row.
  struct EarlyLookup {
    std::optional<std::size_t> row;
    std::optional<std::string> name;
  };

  void BeginScan();
  void StartNextWalk();
  void LaunchWalk(std::vector<Ipv4Address> addresses);
  void Finish();
  void MaybeFinish();
  // Lists the rows and asks for their names, unless asked already when the answer arrived.
  void AppendRows(const std::vector<Answer>& answers);
  // Asks for the name of an address that answered ahead of its turn in address order.
  void StartEarlyLookup(Ipv4Address address, std::size_t index);
  void SetName(std::size_t row, std::string name);
  // Applies one message of this scan; returns the error that ended the scan with it, if any.
  std::exception_ptr Apply(Message& message);
  void ReportProgress();
  // Counts the checked items' addresses, up to the first that is not a range.
  std::int64_t CountCheckedAddresses() const;
  // The item's range as the list read it; RangeItemError when its text names none.
  AddressRange ReadItem(int index) const;

  ScanSeams seams_;
  ScanStateMachine machine_;
  std::vector<ScanRow> rows_;
  std::vector<ScanNotice> notices_;

  std::uint64_t scan_ = 0;       // one per Start; messages of other scans are ignored
  std::stop_source walkStop_;    // this scan's walk: Stop, Start and the destructor
  std::stop_source lookupStop_;  // this scan's lookups: Start and the destructor
  int itemIndex_ = 0;
  bool itemsDone_ = true;
  std::size_t pendingNames_ = 0;  // rows of this scan whose name has not arrived
  // Lookups begun when their address answered: by the address's index in the walk being listed
  // (until its row is listed), and by their own number (until their name reaches the row).
  std::unordered_map<std::size_t, std::size_t> earlyByIndex_;
  std::unordered_map<std::size_t, EarlyLookup> earlyLookups_;
  std::size_t nextEarlyLookup_ = 0;
  bool stoppedWalkRunning_ = false;  // Stop() came while a walk ran, whose end has not come yet
  bool pumping_ = false;

  std::int64_t walkedBefore_ = 0;  // addresses of this scan's finished walks
  std::int64_t total_ = 0;
  ScanProgress reported_;
  std::shared_ptr<Walk> currentWalk_;  // shared with its task

  std::shared_ptr<Mailbox> mailbox_;
  std::unique_ptr<Executor> ownExecutor_;  // when the seams give none
  Executor* executor_;
};

}  // namespace vantrel
