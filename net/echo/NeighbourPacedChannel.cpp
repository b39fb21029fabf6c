/*
 * Before each turn's sends, the room left in the budget becomes the schedule's allowance of first
 * echoes; each echo that leaves marks its address as held, which counts against the next turn's
 * room.
 */
#include "net/echo/NeighbourPacedChannel.h"

#include <algorithm>

namespace vantrel {

void NeighbourPacedChannel::BeginTurn(ProbeSchedule& schedule, ProbeSchedule::TimePoint now) {
  if (budget_.ReadDue(now)) {
    if (const auto entries = table_.Read())
      budget_.Update(*entries, now);
    else
      budget_.ReadFailed(now);
  }
  schedule.LimitFirstEchoes(budget_.Available());
  inner_.BeginTurn(schedule, now);
}

SendOutcome NeighbourPacedChannel::Send(ProbeSchedule::Echo echo) {
  const SendOutcome outcome = inner_.Send(echo);
  // A refused or pushed-back echo made no entry.
  if (outcome == SendOutcome::Sent) budget_.Sent(addresses_[echo.index]);
  return outcome;
}

std::optional<ProbeSchedule::TimePoint> NeighbourPacedChannel::NextWake() const {
  const auto inner = inner_.NextWake();
  // Always a time, so that a schedule whose first echoes have no room still wakes for the next
  // read.
  return inner ? std::min(*inner, budget_.NextRead()) : budget_.NextRead();
}

}  // namespace vantrel
