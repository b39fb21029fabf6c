// The seam between the scan and the echo engine.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Ipv4Address.h"

namespace vantrel {

// No ICMP socket could be opened. The message says why and how to allow it.
class IcmpUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a sweep tells its caller about the addresses (indices into the list it was given).
// The outcome: once per address, strictly in address order, (index, answered). Ahead of that, a
// sweep may tell that an address answered as soon as its reply arrives, before the addresses
// below it are decided, so that work on it (its name) need not wait for them: at most once per
// address, and only for one whose outcome will be "answered" (or which a stop hands over).
class OutcomeSink {
 public:
  using Outcome = std::function<void(std::size_t index, bool answered)>;
  using Answered = std::function<void(std::size_t index)>;

  // Only the in-order outcomes; answers ahead of them are not wanted.
  template <typename F>
  requires(std::is_invocable_v<const F&, std::size_t, bool> && !std::is_same_v<std::remove_cvref_t<F>, OutcomeSink>)
      OutcomeSink(F outcome)
      : outcome_(std::move(outcome)) {}  // NOLINT(google-explicit-constructor)
  OutcomeSink(Outcome outcome, Answered answered) : outcome_(std::move(outcome)), answered_(std::move(answered)) {}

  void operator()(std::size_t index, bool answered) const { outcome_(index, answered); }
  // The address answered; its in-order outcome follows later.
  void AnsweredEarly(std::size_t index) const {
    if (answered_) answered_(index);
  }
  bool WantsEarlyAnswers() const { return static_cast<bool>(answered_); }
  // The same sink for a part of the list that starts at `offset`.
  OutcomeSink Shifted(std::size_t offset) const {
    Answered answered;
    if (answered_) answered = [answered = answered_, offset](std::size_t index) { answered(offset + index); };
    return {[outcome = outcome_, offset](std::size_t index, bool yes) { outcome(offset + index, yes); },
            std::move(answered)};
  }

 private:
  Outcome outcome_;
  Answered answered_;
};

// A sweep of a directly connected link ended early because the link went away under it: it was
// down for longer than the time-out, or our address was removed from it. The answers that had
// arrived were reported before this was thrown.
class LinkLost : public std::runtime_error {
 public:
  enum class Reason { Down, AddressGone };
  LinkLost(Reason reason, std::string interfaceName, Ipv4Address address);
  Reason GetReason() const { return reason_; }
  const std::string& InterfaceName() const { return interfaceName_; }
  Ipv4Address Address() const { return address_; }

 private:
  Reason reason_;
  std::string interfaceName_;
  Ipv4Address address_;
};

// What a sweep that ran to its end tells about its list as a whole.
struct SweepSummary {
  // What the person sweeping should know, each in a few words: why the kernel refused to send to
  // every address of the list ("network unreachable"), ARP replies that were not believed.
  std::vector<std::string> notices;
};

class Prober {
 public:
  virtual ~Prober() = default;
  // Sends echo requests to each address and reports each outcome in order on the calling thread
  // (and, where the sink wants them and the prober can, answers as they arrive).
  // Returns when every address is reported, or soon after `stop` is requested: then it reports the
  // addresses whose answer had already arrived, as answered, in address order, and no other
  // outcome (lower addresses still undecided are skipped). Throws IcmpUnavailable when no ICMP
  // socket can be opened (or the helper that probes for this process stops), and LinkLost as
  // that says.
  virtual SweepSummary Sweep(std::span<const Ipv4Address> addresses, std::stop_token stop,
                             const OutcomeSink& report) = 0;
};

}  // namespace vantrel
