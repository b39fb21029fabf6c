// The directly connected Ethernet links of this machine, as the helper last read them (when it
// starts, and again whenever the kernel says an interface or an IPv4 address changed): the only
// places it sends ARP requests to, each from that interface's own address and MAC, and only while
// that address is still there.
#pragma once

#include <optional>
#include <vector>

#include "base/Ipv4Address.h"
#include "net/wire/InterfaceList.h"

namespace vantrel::helper {

// The Ethernet subnets of this machine, those of links that are down included (EthernetSubnets);
// empty when none can be read.
std::vector<EthernetSubnet> ReadOnLinkNets();

// The subnet that holds `target` as one of its hosts (not our own address there, not the
// subnet's broadcast); nullopt when no subnet does.
std::optional<EthernetSubnet> NetHolding(const std::vector<EthernetSubnet>& nets, Ipv4Address target);

}  // namespace vantrel::helper
