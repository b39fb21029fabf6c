// The loop that drives one EchoSchedule over one socket, shared by the echo sweep and the ARP
// presence check: it sends what the schedule allows, waits for the socket or the next moment the
// schedule names, lets the channel read what arrived, and hands out the outcomes in order.
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>

#include "net/echo/EchoSchedule.h"
#include "net/access/SendOutcome.h"
#include "net/echo/Prober.h"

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
  virtual void BeginTurn(EchoSchedule& /*schedule*/, EchoSchedule::TimePoint /*now*/) {}
  virtual SendOutcome Send(EchoSchedule::Echo echo) = 0;
  // After the sends of one turn.
  virtual void EndTurn() {}
  // Reads what is waiting on the socket (`events` as poll() reported them, at `now`) and tells
  // `schedule`.
  virtual void Receive(short events, EchoSchedule& schedule, EchoSchedule::TimePoint now) = 0;
  // When the channel wants the next turn, besides what the schedule and the socket ask for.
  virtual std::optional<EchoSchedule::TimePoint> NextWake() const { return std::nullopt; }
};

// Runs until every outcome is reported (true) or `stop` is requested (false): then it reports the
// answers that had arrived and no other outcome, in address order, and returns. Where `report`
// wants them, answers that arrive ahead of their turn in address order are told at once.
bool RunProbeLoop(EchoSchedule& schedule, ProbeChannel& channel, std::stop_token stop, const OutcomeSink& report);

}  // namespace vantrel
