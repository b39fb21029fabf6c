// The directly connected Ethernet links of this machine, as the helper sees them when it starts:
// the only places it sends ARP requests to, each from that interface's own address and MAC.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/Ipv4Address.h"
#include "net/link/ArpPacket.h"

namespace vantrel::helper {

struct OnLinkNet {
  int interfaceIndex = 0;
  MacAddress mac{};
  Ipv4Address address;  // ours on that link
  std::uint32_t mask = 0;
};

// IPv4 subnets of the Ethernet interfaces that are up and use ARP (no loopback, no
// point-to-point), with their interface's index and MAC. Empty when none can be read.
std::vector<OnLinkNet> ReadOnLinkNets();

// The subnet that holds `target` as one of its hosts (not our own address there, not the
// subnet's broadcast); nullopt when no subnet does.
std::optional<OnLinkNet> NetHolding(const std::vector<OnLinkNet>& nets, Ipv4Address target);

}  // namespace vantrel::helper
