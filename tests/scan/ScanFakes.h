// Fakes for the scan driver's seams: a prober that answers for a chosen set of addresses and can
// hold a walk at a chosen address, a resolver with a fixed table, and recording commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "net/HostNames.h"
#include "net/Prober.h"
#include "ranges/RangeEntry.h"
#include "scan/ScanCommands.h"

namespace vantrel::testing {

class FakeProber final : public Prober {
 public:
  std::set<std::string> live;  // dotted addresses that answer
  bool unavailable = false;    // throw as if no ICMP socket could be opened

  // The next walk stops before reporting this address until Release() (or abort).
  void HoldAt(const std::string& dotted) {
    std::lock_guard lock(mutex_);
    holdAt_ = dotted;
    released_ = false;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Waits until a walk is held (bounded so a broken driver fails instead of hanging).
  bool WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
  }
  std::vector<std::string> Probed() const {
    std::lock_guard lock(mutex_);
    return probed_;
  }

  void Sweep(std::span<const Ipv4Address> addresses, std::stop_token stop, const OutcomeSink& report) override {
    if (unavailable) throw IcmpUnavailable("Unable to get ping handle\nno socket");
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const std::string dotted = addresses[i].ToString();
      WaitIfHeld(dotted, stop);
      if (stop.stop_requested()) return;
      {
        std::lock_guard lock(mutex_);
        probed_.push_back(dotted);
      }
      report(i, live.count(dotted) > 0);
    }
  }

 private:
  void WaitIfHeld(const std::string& dotted, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (dotted != holdAt_ || released_) return;
    held_ = true;
    changed_.notify_all();
    while (!released_ && !stop.stop_requested()) changed_.wait_for(lock, std::chrono::milliseconds(5));
    held_ = false;
    holdAt_.clear();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string holdAt_;
  bool released_ = false;
  bool held_ = false;
  std::vector<std::string> probed_;
};

class FakeResolver final : public NameResolver {
 public:
  explicit FakeResolver(std::map<std::string, std::string> names) : names_(std::move(names)) {}
  // Lookups block until Release() while held.
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  std::string Lookup(const std::string& dotted) override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return !held_; });
    const auto found = names_.find(dotted);
    return found == names_.end() ? "" : found->second;
  }

 private:
  std::map<std::string, std::string> names_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

class RecordingCommands final : public ScanCommands {
 public:
  bool display = true, abort = false, exportEnabled = false;
  std::string caption = kIdleCaption;
  void SetDisplayEnabled(bool enabled) override { display = enabled; }
  void SetAbortEnabled(bool enabled) override { abort = enabled; }
  void SetExportEnabled(bool enabled) override { exportEnabled = enabled; }
  void SetCaption(const std::string& text) override { caption = text; }
};

}  // namespace vantrel::testing
