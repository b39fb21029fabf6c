// The loop that drives one ProbeSchedule over one socket, shared by the echo sweep and the ARP
// presence check: it sends what the schedule allows, waits for the socket or the next moment the
// schedule names, lets the channel read what arrived, and hands out the outcomes in order.
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>

#include "net/echo/ProbeSchedule.h"
#include "net/link/LinkWatch.h"
#include "net/seams/Prober.h"
#include "net/wire/SendOutcome.h"

namespace vantrel {

// Packets read from a socket in one turn of the loop, at most; the rest wait for the next turn,
// so that sending goes on while a burst of replies is drained.
inline constexpr std::size_t kReceivesPerTurn = 4096;

// What the loop needs from its probes' transport: send one probe, pass on what a turn sent, and
// read what came back.
class ProbeChannel {
 public:
  virtual ~ProbeChannel() = default;
  virtual int Descriptor() const = 0;
  // Before the sends of one turn, at `now`: may limit what the schedule lets go in it.
  virtual void BeginTurn(ProbeSchedule& /*schedule*/, ProbeSchedule::TimePoint /*now*/) {}
  virtual SendOutcome Send(ProbeSchedule::Echo echo) = 0;
  // After the sends of one turn.
  virtual void EndTurn() {}
  // Reads what is waiting on the socket (`events` as poll() reported them, at `now`) and tells
  // `schedule`.
  virtual void Receive(short events, ProbeSchedule& schedule, ProbeSchedule::TimePoint now) = 0;
  // When the channel wants the next turn, besides what the schedule and the socket ask for.
  virtual std::optional<ProbeSchedule::TimePoint> NextWake() const { return std::nullopt; }
};

// The directly connected link a channel sends its own frames on. While it is down the loop sends
// nothing and its time stands still (the schedule is given a clock that leaves the pause out), so
// that no address is decided silent for want of a link and the probes lost with it are asked
// again once it is back; after `longestDown` without it, or once our address has left it, the
// loop ends.
struct LinkGuard {
  WatchedLink& link;
  ProbeSchedule::Duration longestDown;
};

enum class LoopEnd {
  Finished,     // every outcome was reported
  Stopped,      // `stop` was requested
  LinkDown,     // the link stayed down for LinkGuard::longestDown
  AddressGone,  // our address left the link
};

// Runs until every outcome is reported (Finished), or until it ends early: on `stop`, or on the
// link's account when `guard` is given. Ending early, it reports the answers that had arrived and
// no other outcome, in address order, and returns. Where `report` wants them, answers that arrive
// ahead of their turn in address order are told at once. Never waits without a deadline unless
// an echo is in flight whose answer or decision will end the wait.
LoopEnd RunProbeLoop(ProbeSchedule& schedule, ProbeChannel& channel, std::stop_token stop, const OutcomeSink& report,
                     const LinkGuard* guard = nullptr);

// Throws LinkLost (naming the guarded link and our `address` on it) for a loop that ended on the
// link's account; does nothing otherwise.
void ThrowIfLinkLost(LoopEnd end, const LinkGuard* guard, Ipv4Address address);

}  // namespace vantrel
