// The echo engine: sweeps a list of addresses with many echoes in flight on one ICMP socket,
// paced and bounded by EchoSettings, and reports each address's outcome in address order as soon
// as it is decided.
#pragma once

#include <memory>

#include "net/access/RawSockets.h"
#include "net/echo/EchoSettings.h"
#include "net/seams/Prober.h"

namespace vantrel {

class EchoSweeper final : public Prober {
 public:
  // Raw sockets, where needed, come from `raw`; none given: RawSockets::Direct().
  explicit EchoSweeper(EchoSettings settings = {}, std::shared_ptr<const RawSockets> raw = nullptr);
  SweepSummary Sweep(std::span<const Ipv4Address> addresses, std::stop_token stop, const OutcomeSink& report) override;

 private:
  EchoSettings settings_;
  std::shared_ptr<const RawSockets> raw_;
};

}  // namespace vantrel
