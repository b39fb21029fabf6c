#include "scan/ScanDriver.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "ranges/AddressText.h"
#include "ranges/RangeEntry.h"

namespace vantrel {
namespace {
constexpr std::size_t kEventsPerPump = 4096;
}  // namespace

struct ScanDriver::Event {
  enum class Kind { Answered, WalkDone, WalkFailed, Named };
  Kind kind;
  std::uint64_t generation = 0;
  std::uint32_t address = 0;  // Answered
  int row = 0;                // Named
  std::string name;           // Named
  std::exception_ptr error;   // WalkFailed, or a lookup that failed unexpectedly
};

// One range being probed on its own thread.
struct ScanDriver::Walk {
  std::uint64_t generation = 0;
  std::vector<Ipv4Address> addresses;
  std::stop_source abort;
  std::atomic<std::int64_t> walked{0};
  std::atomic<bool> finished{false};
  std::thread thread;
};

ScanDriver::ScanDriver(ScanSeams seams) : seams_(std::move(seams)), lookups_(seams_.lookupThreads) {}

ScanDriver::~ScanDriver() {
  stopping_ = true;
  StopWalks();
}

void ScanDriver::Display() {
  if (state_ == ScanState::Scanning) return;
  seams_.table.SetRowCount(2);
  seams_.table.SetCell(0, 1, "");
  seams_.table.SetCell(1, 1, "");
  ++generation_;  // lookups still running for the old rows must not write into the new table
  pendingLookups_ = 0;
  StopWalks();
  // An empty list leaves nothing to export but the header.
  resultRowCount_ = 1;
  if (seams_.ranges.Count() == 0) return;

  state_ = ScanState::Scanning;
  ApplyScanState(state_, seams_.commands);
  abortRequested_ = false;
  itemIndex_ = 0;
  itemsDone_ = false;
  walkedBefore_ = 0;
  total_ = CountCheckedAddresses();
  try {
    StartNextWalk();
  } catch (...) {
    Finish();
    throw;
  }
  MaybeFinish();
}

void ScanDriver::Abort() {
  abortRequested_ = true;
  if (state_ != ScanState::Scanning) return;
  if (currentWalk_) currentWalk_->abort.request_stop();
  currentWalk_.reset();
  Finish();
}

void ScanDriver::Pump() {
  if (pumping_) return;  // a modal box inside a handler may pump again; the outer call goes on
  pumping_ = true;
  // A bounded batch per call keeps each turn of the owner's event loop short when a whole block
  // answers at once; the rest is left for the next call.
  std::vector<Event> batch;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    const std::size_t take = std::min(events_.size(), kEventsPerPump);
    batch.assign(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.begin() + static_cast<std::ptrdiff_t>(take)));
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(take));
    more = !events_.empty();
  }
  std::exception_ptr error;
  std::vector<std::uint32_t> rows;
  for (Event& event : batch) {
    if (event.kind == Event::Kind::Answered) {
      if (event.generation == generation_ && state_ == ScanState::Scanning) rows.push_back(event.address);
      continue;
    }
    AppendRows(rows);  // rows keep their order relative to the end of their range
    rows.clear();
    ApplyEvent(event, error);
  }
  AppendRows(rows);
  ReapWalks();
  MaybeFinish();
  pumping_ = false;
  if (more && seams_.wake) seams_.wake();
  if (error) std::rethrow_exception(error);
}

void ScanDriver::ApplyEvent(Event& event, std::exception_ptr& error) {
  const bool current = event.generation == generation_;
  switch (event.kind) {
    case Event::Kind::Answered:
      break;
    case Event::Kind::Named:
      --outstandingLookups_;
      if (!current) break;
      --pendingLookups_;
      if (event.row < seams_.table.RowCount()) seams_.table.SetCell(1, event.row, event.name);
      if (event.error && !error) error = event.error;
      break;
    case Event::Kind::WalkDone:
      if (!current || state_ != ScanState::Scanning || !currentWalk_) break;
      walkedBefore_ += static_cast<std::int64_t>(currentWalk_->addresses.size());
      currentWalk_.reset();
      ++itemIndex_;
      try {
        StartNextWalk();
      } catch (...) {
        if (!error) error = std::current_exception();
        Finish();
      }
      break;
    case Event::Kind::WalkFailed:
      if (!current || state_ != ScanState::Scanning) break;
      currentWalk_.reset();
      if (!error) error = event.error;
      Finish();
      break;
  }
}

ScanProgress ScanDriver::Progress() const {
  ScanProgress progress{walkedBefore_, total_};
  if (currentWalk_) progress.walked += currentWalk_->walked;
  if (progress.walked > progress.total) progress.total = progress.walked;
  return progress;
}

bool ScanDriver::Busy() const { return state_ == ScanState::Scanning || outstandingLookups_ > 0 || !walks_.empty(); }

void ScanDriver::StartNextWalk() {
  RangeList& ranges = seams_.ranges;
  // The count is read again for every item, so items added, deleted or moved during the scan
  // count from the next item on.
  for (; itemIndex_ < ranges.Count(); ++itemIndex_) {
    if (!ranges.Checked(itemIndex_)) continue;
    LaunchWalk(RangeAddresses(ParseRangeEntry(ranges.Text(itemIndex_))));
    return;
  }
  itemsDone_ = true;
}

void ScanDriver::LaunchWalk(std::vector<std::uint32_t> addresses) {
  auto walk = std::make_shared<Walk>();
  walk->generation = generation_;
  walk->addresses.reserve(addresses.size());
  for (const std::uint32_t address : addresses) walk->addresses.emplace_back(address);
  Walk* raw = walk.get();
  walk->thread = std::thread([this, raw] {
    try {
      seams_.prober.Sweep(raw->addresses, raw->abort.get_token(), [this, raw](std::size_t index, bool answered) {
        ++raw->walked;
        if (answered) Post({Event::Kind::Answered, raw->generation, raw->addresses[index].Value(), 0, {}, {}});
      });
      Post({Event::Kind::WalkDone, raw->generation, 0, 0, {}, {}});
    } catch (...) {
      Post({Event::Kind::WalkFailed, raw->generation, 0, 0, {}, std::current_exception()});
    }
    raw->finished = true;
    if (!stopping_ && seams_.wake) seams_.wake();
  });
  currentWalk_ = walk;
  walks_.push_back(std::move(walk));
}

void ScanDriver::StopWalks() {
  for (auto& walk : walks_) walk->abort.request_stop();
  for (auto& walk : walks_)
    if (walk->thread.joinable()) walk->thread.join();
  walks_.clear();
  currentWalk_.reset();
}

void ScanDriver::ReapWalks() {
  for (auto it = walks_.begin(); it != walks_.end();) {
    if ((*it)->finished) {
      (*it)->thread.join();
      it = walks_.erase(it);
    } else {
      ++it;
    }
  }
}

void ScanDriver::Finish() {
  itemsDone_ = true;
  state_ = ScanState::AfterScan;
  ApplyScanState(state_, seams_.commands);
}

void ScanDriver::MaybeFinish() {
  if (state_ == ScanState::Scanning && itemsDone_ && !currentWalk_ && pendingLookups_ == 0) Finish();
}

void ScanDriver::Post(Event event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  if (!stopping_ && seams_.wake) seams_.wake();
}

void ScanDriver::AppendRows(const std::vector<std::uint32_t>& addresses) {
  if (addresses.empty()) return;
  const int firstRow = resultRowCount_;
  resultRowCount_ += static_cast<int>(addresses.size());
  seams_.table.SetRowCount(resultRowCount_);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const int row = firstRow + static_cast<int>(i);
    const std::string dotted = AddressText(addresses[i]);
    seams_.table.SetCell(0, row, dotted);
    if (!seams_.resolver) continue;
    ++pendingLookups_;
    ++outstandingLookups_;
    lookups_.Submit([this, generation = generation_, row, dotted] {
      Event named{Event::Kind::Named, generation, 0, row, {}, {}};
      try {
        named.name = seams_.resolver->Lookup(dotted);
      } catch (...) {
        named.error = std::current_exception();
      }
      Post(std::move(named));
    });
  }
}

std::int64_t ScanDriver::CountCheckedAddresses() const {
  std::int64_t total = 0;
  for (int i = 0; i < seams_.ranges.Count(); ++i) {
    if (!seams_.ranges.Checked(i)) continue;
    try {
      total += RangeSize(ParseRangeEntry(seams_.ranges.Text(i)));
    } catch (const ConversionError&) {
      // Counted as nothing here; the walk reports the error when it reaches the item.
    }
  }
  return total;
}

}  // namespace vantrel
