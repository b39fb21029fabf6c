// The echo engine: sweeps a list of addresses with many echoes in flight on one ICMP socket,
// paced and bounded by EchoSettings, and reports each address's outcome in address order as soon
// as it is decided.
#pragma once

#include "net/Prober.h"

namespace vantrel {

class EchoSweeper final : public Prober {
 public:
  explicit EchoSweeper(EchoSettings settings = {});
  void Sweep(std::span<const Ipv4Address> addresses, std::stop_token stop, const OutcomeSink& report) override;

 private:
  EchoSettings settings_;
};

}  // namespace vantrel
