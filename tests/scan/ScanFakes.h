// Fakes for the scan driver's seams: an executor that runs walks when the test says so, a prober
// that answers for a chosen set of addresses and can act at or hold a walk at a chosen address,
// a resolver that answers from a table, and a sink that records what the driver reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/seams/NameResolver.h"
#include "net/seams/Prober.h"
#include "scan/Executor.h"
#include "scan/ScanEvents.h"
#include "scan/ScanRowSink.h"

namespace vantrel::testing {

// Keeps the driver's walks until the test runs them, on the test's own thread, one at a time.
class ManualExecutor final : public Executor {
 public:
  void Run(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  std::size_t Pending() const { return tasks_.size(); }
  // Runs the oldest walk to its end; false when none is waiting.
  bool RunNext() {
    if (tasks_.empty()) return false;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
    return true;
  }

 private:
  std::deque<std::function<void()>> tasks_;
};

class FakeProber final : public Prober {
 public:
  std::set<std::string> live;  // dotted addresses that answer
  // Live addresses whose answers arrive early, before the addresses below them are decided: the
  // sweep tells them as it begins, ahead of address order, and a stop hands them over (after the
  // stop, only these are reported, in order).
  std::set<std::string> arrivedEarly;
  bool unavailable = false;  // throw as if no ICMP socket could be opened
  // Ranges, by their first address, that the kernel refused whole: the sweep says why.
  std::map<std::string, std::string> unsendable;
  // A walk that reaches this address loses its link there: it hands over what answered before it
  // and throws LinkLost.
  std::string linkLostAt;

  // The next walk that reaches this address runs `action` there, before probing it, on the walk's
  // own thread; with a ManualExecutor that is the test's thread, standing in for the owner
  // while the walk is under way.
  void OnReaching(const std::string& dotted, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    reachAt_ = dotted;
    reachAction_ = std::move(action);
  }
  // The next walk that reaches this address waits there, before probing it, until Release(). With
  // `ignoringStop` it goes on waiting after its stop, as a prober slow to notice one would.
  void HoldAt(const std::string& dotted, bool ignoringStop = false) {
    std::lock_guard lock(mutex_);
    holdAt_ = dotted;
    holdIgnoresStop_ = ignoringStop;
    released_ = false;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Waits until a walk is held (bounded, so that a broken driver fails instead of hanging).
  bool WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
  }
  bool Held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  std::vector<std::string> Probed() const {
    std::lock_guard lock(mutex_);
    return probed_;
  }
  int SweepsEnded() const {
    std::lock_guard lock(mutex_);
    return sweepsEnded_;
  }
  // Waits until `count` calls of Sweep have returned (bounded). A sweep that has returned has
  // made every report it will ever make.
  bool WaitUntilSweepsEnded(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sweepsEnded_ >= count; });
  }

  SweepSummary Sweep(std::span<const Ipv4Address> addresses, std::stop_token stop, const OutcomeSink& report) override {
    const CountOnReturn counted{*this};
    if (unavailable) throw IcmpUnavailable("Unable to get ping handle\nno socket");
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      if (arrivedEarly.count(addresses[i].ToString()) > 0) report.AnsweredEarly(i);
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const std::string dotted = addresses[i].ToString();
      ActIfReached(dotted);
      WaitIfHeld(dotted, stop);
      if (stop.stop_requested() || dotted == linkLostAt) {
        for (std::size_t later = i; later < addresses.size(); ++later) {
          if (arrivedEarly.count(addresses[later].ToString()) > 0) report(later, true);
        }
        if (dotted == linkLostAt) throw LinkLost(LinkLost::Reason::Down, "eth0", Ipv4Address(0xC0A80001u));
        return {};
      }
      {
        std::lock_guard lock(mutex_);
        probed_.push_back(dotted);
      }
      report(i, live.count(dotted) > 0);
    }
    if (addresses.empty()) return {};
    const auto refused = unsendable.find(addresses.front().ToString());
    if (refused == unsendable.end()) return {};
    return {{refused->second}};
  }

 private:
  struct CountOnReturn {
    FakeProber& prober;
    ~CountOnReturn() {
      {
        std::lock_guard lock(prober.mutex_);
        ++prober.sweepsEnded_;
      }
      prober.changed_.notify_all();
    }
  };

  void ActIfReached(const std::string& dotted) {
    std::function<void()> action;
    {
      std::lock_guard lock(mutex_);
      if (dotted != reachAt_ || !reachAction_) return;
      action = std::exchange(reachAction_, {});
      reachAt_.clear();
    }
    action();
  }

  void WaitIfHeld(const std::string& dotted, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (dotted != holdAt_ || released_) return;
    held_ = true;
    changed_.notify_all();
    if (holdIgnoresStop_)
      changed_.wait(lock, [this] { return released_; });
    else
      changed_.wait(lock, stop, [this] { return released_; });
    held_ = false;
    holdAt_.clear();
  }

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::string reachAt_;
  std::function<void()> reachAction_;
  std::string holdAt_;
  bool holdIgnoresStop_ = false;
  bool released_ = false;
  bool held_ = false;
  int sweepsEnded_ = 0;
  std::vector<std::string> probed_;
};

// Answers from a fixed table on a thread of its own, in the order the queries came, keeping to
// the resolver's contract: a query stopped before its answer is delivered is dropped.
class FakeResolver final : public NameResolver {
 public:
  explicit FakeResolver(std::map<std::string, std::string> names)
      : names_(std::move(names)), thread_([this](std::stop_token stop) { Serve(stop); }) {}
  ~FakeResolver() override {
    thread_.request_stop();
    thread_.join();
  }

  // While held, queries wait; Release() lets them through.
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Waits until no query is waiting or being answered (bounded).
  bool WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::seconds(10), [this] { return queries_.empty() && !answering_; });
  }
  std::size_t Waiting() const {
    std::lock_guard lock(mutex_);
    return queries_.size();
  }
  // Addresses whose names were delivered, and those dropped because their stop came first.
  std::vector<std::string> Answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  std::vector<std::string> Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }

  void Resolve(Ipv4Address address, std::stop_token stop, Done done) override {
    {
      std::lock_guard lock(mutex_);
      queries_.push_back({address.ToString(), std::move(stop), std::move(done)});
    }
    changed_.notify_all();
  }

 private:
  struct Query {
    std::string dotted;
    std::stop_token stop;
    Done done;
  };

  void Serve(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, stop, [this] { return !held_ && !queries_.empty(); });
      if (stop.stop_requested()) return;
      Query query = std::move(queries_.front());
      queries_.pop_front();
      if (query.stop.stop_requested()) {
        dropped_.push_back(query.dotted);
      } else {
        answered_.push_back(query.dotted);
        const auto found = names_.find(query.dotted);
        answering_ = true;
        lock.unlock();
        query.done(found == names_.end() ? std::string() : found->second);
        lock.lock();
        answering_ = false;
      }
      idle_.notify_all();
    }
  }

  const std::map<std::string, std::string> names_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::condition_variable idle_;
  std::deque<Query> queries_;
  bool held_ = false;
  bool answering_ = false;
  std::vector<std::string> answered_;
  std::vector<std::string> dropped_;
  std::jthread thread_;  // last: it starts once everything it uses is there
};

// Records every event as one line of text, e.g. "appended 0+3", "named 1", "state scanning", and
// keeps its own copy of the rows, made from the row events alone.
class RecordingEvents final : public ScanEvents, public ScanRowSink {
 public:
  void RowsCleared() override {
    log.push_back("cleared");
    rows.clear();
  }
  void RowsAppended(std::size_t first, std::span<const ScanRow> appended) override {
    log.push_back("appended " + std::to_string(first) + "+" + std::to_string(appended.size()));
    appendedCounts.push_back(appended.size());
    // Put where `first` says, so that a wrong `first` shows in the copy.
    rows.resize(first);
    rows.insert(rows.end(), appended.begin(), appended.end());
  }
  void NameFound(std::size_t row, const std::string& name) override {
    log.push_back("named " + std::to_string(row));
    rows.at(row).name = name;
  }
  void StateChanged(ScanState state) override { log.push_back("state " + std::string(ScanStateName(state))); }
  void ProgressChanged(const ScanProgress& progress) override { progressLog.push_back(progress); }
  void RangeNotice(const ScanNotice& notice) override { notices.push_back(notice); }
  const std::vector<ScanNotice>& Notices() const { return notices; }

  std::vector<std::string> States() const {
    std::vector<std::string> states;
    for (const std::string& line : log)
      if (line.rfind("state ", 0) == 0) states.push_back(line.substr(6));
    return states;
  }

  std::vector<std::string> log;
  std::vector<std::size_t> appendedCounts;
  std::vector<ScanProgress> progressLog;
  std::vector<ScanNotice> notices;
  std::vector<ScanRow> rows;
};

}  // namespace vantrel::testing
