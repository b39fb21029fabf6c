#include "scan/ScanDriver.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <span>

#include "ranges/AddressText.h"

namespace vantrel {

RangeItemError::RangeItemError(int index, std::string entry, const ConversionError& cause)
    : ConversionError(cause),
      index_(index),
      entry_(std::move(entry)),
      message_("item " + std::to_string(index + 1) + " \"" + entry_ + "\" is not a range: " + cause.what()) {}

// What the walk threads and the lookups hand back to the owner.
struct ScanDriver::Message {
  enum class Kind { Answered, AnsweredEarly, WalkEnded, WalkFailed, Named, NamedEarly };

  // The address at `index` of the walk answered: in address order (a row), or ahead of it.
  static Message Answered(std::uint64_t scan, Ipv4Address address, std::size_t index) {
    return {Kind::Answered, scan, address, index, {}, {}, {}};
  }
  static Message AnsweredEarly(std::uint64_t scan, Ipv4Address address, std::size_t index) {
    return {Kind::AnsweredEarly, scan, address, index, {}, {}, {}};
  }
  // `notices`: what the walk's sweep said of it as a whole (SweepSummary).
  static Message WalkEnded(std::uint64_t scan, std::vector<std::string> notices) {
    return {Kind::WalkEnded, scan, {}, 0, {}, std::move(notices), {}};
  }
  static Message WalkFailed(std::uint64_t scan, std::exception_ptr error) {
    return {Kind::WalkFailed, scan, {}, 0, {}, {}, std::move(error)};
  }
  // The name for row `row`, or for early lookup `lookup`.
  static Message Named(std::uint64_t scan, std::size_t row, std::string name) {
    return {Kind::Named, scan, {}, row, std::move(name), {}, {}};
  }
  static Message NamedEarly(std::uint64_t scan, std::size_t lookup, std::string name) {
    return {Kind::NamedEarly, scan, {}, lookup, std::move(name), {}, {}};
  }

  Kind kind;
  std::uint64_t scan;
  Ipv4Address address;               // Answered, AnsweredEarly
  std::size_t number;                // Answered, AnsweredEarly: index in the walk; Named: row; NamedEarly: lookup
  std::string name;                  // Named, NamedEarly
  std::vector<std::string> notices;  // WalkEnded
  std::exception_ptr error;          // WalkFailed
};

// The queue between the other threads and the owner. Walk threads and lookups hold it, not the
// driver, so a lookup that answers after the driver is gone finds it closed and does nothing.
struct ScanDriver::Mailbox {
  explicit Mailbox(std::function<void()> wakeOwner) : wake(std::move(wakeOwner)) {}

  void Post(Message message) {
    std::lock_guard lock(mutex);
    if (closed) return;
    const bool wasEmpty = messages.empty();
    messages.push_back(std::move(message));
    // A queue that was not empty has a wake under way already, or Pump() left it and calls
    // `wake` itself. Waking under the lock means no wake call can follow Close().
    if (wasEmpty && wake) wake();
  }

  // Wakes the owner without a message: progress to report.
  void Wake() {
    std::lock_guard lock(mutex);
    if (!closed && wake) wake();
  }

  std::vector<Message> Take(std::size_t most, bool& more) {
    std::lock_guard lock(mutex);
    const std::size_t count = std::min(messages.size(), most);
    std::vector<Message> taken(std::make_move_iterator(messages.begin()),
                               std::make_move_iterator(messages.begin() + static_cast<std::ptrdiff_t>(count)));
    messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(count));
    more = !messages.empty();
    return taken;
  }

  void Close() {
    std::lock_guard lock(mutex);
    closed = true;
    messages.clear();
  }

  const std::function<void()> wake;
  std::mutex mutex;
  std::deque<Message> messages;
  bool closed = false;
};

// One range being probed by a task on the executor.
struct ScanDriver::Walk {
  std::vector<Ipv4Address> addresses;
  std::atomic<std::int64_t> walked{0};
};

ScanDriver::ScanDriver(ScanSeams seams)
    : seams_(std::move(seams)),
      mailbox_(std::make_shared<Mailbox>(seams_.wake)),
      ownExecutor_(seams_.executor == nullptr ? std::make_unique<ThreadPerTask>() : nullptr),
      executor_(seams_.executor != nullptr ? seams_.executor : ownExecutor_.get()) {}

ScanDriver::~ScanDriver() {
  mailbox_->Close();
  walkStop_.request_stop();
  lookupStop_.request_stop();
  ownExecutor_.reset();  // waits for the walk threads
}

void ScanDriver::Start() {
  Stop();
  // Whatever the last scan left running is dropped, not waited for.
  walkStop_.request_stop();
  lookupStop_.request_stop();
  walkStop_ = std::stop_source();
  lookupStop_ = std::stop_source();
  ++scan_;
  rows_.clear();
  notices_.clear();
  pendingNames_ = 0;
  earlyByIndex_.clear();
  earlyLookups_.clear();
  stoppedWalkRunning_ = false;
  currentWalk_ = nullptr;
  walkedBefore_ = 0;
  total_ = 0;
  if (seams_.rowSink != nullptr) seams_.rowSink->RowsCleared();
  if (seams_.ranges.Count() > 0) BeginScan();
  ReportProgress();
}

void ScanDriver::BeginScan() {
  machine_.MoveTo(ScanState::Scanning);
  seams_.events.StateChanged(ScanState::Scanning);
  itemIndex_ = 0;
  itemsDone_ = false;
  try {
    total_ = CountCheckedAddresses();
    ReportProgress();
    StartNextWalk();
  } catch (...) {
    Finish();
    ReportProgress();
    throw;
  }
  MaybeFinish();
}

void ScanDriver::Stop() {
  if (State() != ScanState::Scanning) return;
  walkStop_.request_stop();
  // The walk still hands over the answers that had arrived; they are listed when they come.
  stoppedWalkRunning_ = currentWalk_ != nullptr;
  Finish();
  ReportProgress();
}

void ScanDriver::Pump() {
  if (pumping_) return;  // a handler that pumps again leaves the work to the outer call
  pumping_ = true;
  struct ClearFlag {
    bool& flag;
    ~ClearFlag() { flag = false; }
  } clearFlag{pumping_};

  bool more = false;
  std::vector<Message> batch = mailbox_->Take(kResultsPerPump, more);
  std::exception_ptr error;
  std::vector<Answer> answered;
  for (Message& message : batch) {
    const bool walkListed = message.scan == scan_ && (State() == ScanState::Scanning || stoppedWalkRunning_);
    if (message.kind == Message::Kind::Answered) {
      if (walkListed) answered.push_back({message.address, message.number});
      continue;
    }
    // Its row comes later, with an Answered message of its own.
    if (message.kind == Message::Kind::AnsweredEarly) {
      if (walkListed) StartEarlyLookup(message.address, message.number);
      continue;
    }
    // Rows go in before the end of their walk is applied, so they stay in address order.
    AppendRows(answered);
    answered.clear();
    // The first error is the one reported; the scan has ended with it.
    if (std::exception_ptr failed = Apply(message); failed && !error) error = std::move(failed);
  }
  AppendRows(answered);
  MaybeFinish();
  ReportProgress();
  if (more && seams_.wake) seams_.wake();
  if (error) std::rethrow_exception(error);
}

std::exception_ptr ScanDriver::Apply(Message& message) {
  if (message.scan != scan_) return nullptr;
  switch (message.kind) {
    case Message::Kind::Answered:
    case Message::Kind::AnsweredEarly:
      break;
    case Message::Kind::Named:
      SetName(message.number, std::move(message.name));
      break;
    case Message::Kind::NamedEarly:
      if (const auto found = earlyLookups_.find(message.number); found != earlyLookups_.end()) {
        if (found->second.row) {
          SetName(*found->second.row, std::move(message.name));
          earlyLookups_.erase(found);
        } else {
          found->second.name = std::move(message.name);
        }
      }
      break;
    case Message::Kind::WalkEnded:
      stoppedWalkRunning_ = false;
      if (State() != ScanState::Scanning || currentWalk_ == nullptr) break;
      for (std::string& notice : message.notices) {
        notices_.push_back({itemIndex_, std::move(notice)});
        seams_.events.RangeNotice(notices_.back());
      }
      walkedBefore_ += static_cast<std::int64_t>(currentWalk_->addresses.size());
      currentWalk_ = nullptr;
      ++itemIndex_;
      try {
        StartNextWalk();
      } catch (...) {
        std::exception_ptr failed = std::current_exception();
        Finish();
        return failed;
      }
      break;
    case Message::Kind::WalkFailed:
      stoppedWalkRunning_ = false;
      if (State() != ScanState::Scanning) break;
      Finish();
      return message.error;
  }
  return nullptr;
}

ScanProgress ScanDriver::Progress() const {
  ScanProgress progress{walkedBefore_, total_};
  if (currentWalk_ != nullptr) progress.walked += currentWalk_->walked.load(std::memory_order_relaxed);
  if (progress.walked > progress.total) progress.total = progress.walked;
  return progress;
}

bool ScanDriver::Busy() const { return State() == ScanState::Scanning || pendingNames_ > 0 || stoppedWalkRunning_; }

void ScanDriver::StartNextWalk() {
  RangeList& ranges = seams_.ranges;
  // The count is read again for every item, so items added, deleted or moved during the scan
  // count from the next item on.
  for (; itemIndex_ < ranges.Count(); ++itemIndex_) {
    if (!ranges.Checked(itemIndex_)) continue;
    LaunchWalk(ReadItem(itemIndex_).Addresses());
    return;
  }
  itemsDone_ = true;
}

void ScanDriver::LaunchWalk(std::vector<Ipv4Address> addresses) {
  auto walk = std::make_shared<Walk>();
  walk->addresses = std::move(addresses);
  earlyByIndex_.clear();
  const std::int64_t addressesPerWake = std::max<std::int64_t>(1, total_ / kProgressWakes);
  currentWalk_ = walk;
  executor_->Run([walk, mailbox = mailbox_, &prober = seams_.prober, scan = scan_, stop = walkStop_.get_token(),
                  addressesPerWake] {
    Message last = Message::WalkEnded(scan, {});
    try {
      const OutcomeSink report(
          [&](std::size_t index, bool answered) {
            const std::int64_t walked = walk->walked.fetch_add(1, std::memory_order_relaxed) + 1;
            if (walked % addressesPerWake == 0) mailbox->Wake();
            if (answered) mailbox->Post(Message::Answered(scan, walk->addresses[index], index));
          },
          [&](std::size_t index) { mailbox->Post(Message::AnsweredEarly(scan, walk->addresses[index], index)); });
      last.notices = prober.Sweep(walk->addresses, stop, report).notices;
    } catch (...) {
      last = Message::WalkFailed(scan, std::current_exception());
    }
    mailbox->Post(std::move(last));
  });
}

void ScanDriver::Finish() {
  if (currentWalk_ != nullptr) {
    walkedBefore_ += currentWalk_->walked.load(std::memory_order_relaxed);
    currentWalk_.reset();
  }
  itemsDone_ = true;
  machine_.MoveTo(ScanState::AfterScan);
  seams_.events.StateChanged(ScanState::AfterScan);
}

void ScanDriver::MaybeFinish() {
  if (State() == ScanState::Scanning && itemsDone_ && currentWalk_ == nullptr && pendingNames_ == 0) Finish();
}

void ScanDriver::AppendRows(const std::vector<Answer>& answers) {
  if (answers.empty()) return;
  const std::size_t first = rows_.size();
  for (const Answer& answer : answers) rows_.push_back({answer.address, {}});
  if (seams_.rowSink != nullptr) seams_.rowSink->RowsAppended(first, std::span(rows_).subspan(first));
  if (seams_.resolver == nullptr) return;
  for (std::size_t row = first; row < rows_.size(); ++row) {
    ++pendingNames_;
    const auto early = earlyByIndex_.find(answers[row - first].index);
    if (early == earlyByIndex_.end()) {
      seams_.resolver->Resolve(rows_[row].address, lookupStop_.get_token(),
                               [mailbox = mailbox_, scan = scan_, row](std::string name) {
                                 mailbox->Post(Message::Named(scan, row, std::move(name)));
                               });
      continue;
    }
    // Its lookup began when its answer arrived; its name may be here already.
    const auto lookup = earlyLookups_.find(early->second);
    earlyByIndex_.erase(early);
    if (lookup->second.name) {
      SetName(row, std::move(*lookup->second.name));
      earlyLookups_.erase(lookup);
    } else {
      lookup->second.row = row;
    }
  }
}

void ScanDriver::StartEarlyLookup(Ipv4Address address, std::size_t index) {
  if (seams_.resolver == nullptr || earlyByIndex_.contains(index)) return;
  const std::size_t lookup = nextEarlyLookup_++;
  earlyByIndex_.emplace(index, lookup);
  earlyLookups_.emplace(lookup, EarlyLookup{});
  seams_.resolver->Resolve(address, lookupStop_.get_token(),
                           [mailbox = mailbox_, scan = scan_, lookup](std::string name) {
                             mailbox->Post(Message::NamedEarly(scan, lookup, std::move(name)));
                           });
}

void ScanDriver::SetName(std::size_t row, std::string name) {
  --pendingNames_;
  rows_[row].name = std::move(name);
  if (seams_.rowSink != nullptr) seams_.rowSink->NameFound(row, rows_[row].name);
}

void ScanDriver::ReportProgress() {
  const ScanProgress progress = Progress();
  if (progress == reported_) return;
  reported_ = progress;
  seams_.events.ProgressChanged(progress);
}

std::int64_t ScanDriver::CountCheckedAddresses() const {
  std::int64_t total = 0;
  for (int i = 0; i < seams_.ranges.Count(); ++i) {
    if (!seams_.ranges.Checked(i)) continue;
    const RangeItem& item = seams_.ranges.Item(i);
    if (item.Problem() != nullptr) break;  // the scan ends there
    total += static_cast<std::int64_t>(item.Range()->Size());
  }
  return total;
}

AddressRange ScanDriver::ReadItem(int index) const {
  const RangeItem& item = seams_.ranges.Item(index);
  if (const ConversionError* problem = item.Problem()) throw RangeItemError(index, item.Text(), *problem);
  return *item.Range();
}

}  // namespace vantrel
