// A probe channel whose first echoes to new addresses follow the room left in the kernel's
// neighbour table (NeighbourBudget): for echoes sent through the IP stack to a directly connected
// link, where each new address needs a neighbour entry. The table is read at the start of a turn
// when kReadInterval has passed; everything else goes to the channel it wraps.
#pragma once

#include <span>

#include "base/Ipv4Address.h"
#include "net/echo/NeighbourBudget.h"
#include "net/echo/ProbeLoop.h"
#include "net/link/NeighbourTable.h"

namespace vantrel {

class NeighbourPacedChannel final : public ProbeChannel {
 public:
  // `addresses`: the schedule's addresses, by index. `limit`: the kernel's table limit.
  NeighbourPacedChannel(ProbeChannel& inner, std::span<const Ipv4Address> addresses, NeighbourTable& table,
                        std::size_t limit)
      : inner_(inner), addresses_(addresses), table_(table), budget_(limit) {}

  int Descriptor() const override { return inner_.Descriptor(); }
  void BeginTurn(ProbeSchedule& schedule, ProbeSchedule::TimePoint now) override;
  SendOutcome Send(ProbeSchedule::Echo echo) override;
  void EndTurn() override { inner_.EndTurn(); }
  void Receive(short events, ProbeSchedule& schedule, ProbeSchedule::TimePoint now) override {
    inner_.Receive(events, schedule, now);
  }
  // The next read of the table, which may make room.
  std::optional<ProbeSchedule::TimePoint> NextWake() const override;

 private:
  ProbeChannel& inner_;
  std::span<const Ipv4Address> addresses_;
  NeighbourTable& table_;
  NeighbourBudget budget_;
};

}  // namespace vantrel
