/*
 * Reads the machine's Ethernet subnets afresh on each call, and picks from such a list the one
 * holding a target.
 */
#include "helper/OnLinkNets.h"

#include "net/wire/InterfaceList.h"

namespace vantrel::helper {

std::vector<EthernetSubnet> ReadOnLinkNets() {
  const auto interfaces = InterfaceList::Read();
  if (!interfaces) return {};
  return EthernetSubnets(*interfaces, Links::EvenDown);
}

std::optional<EthernetSubnet> NetHolding(const std::vector<EthernetSubnet>& nets, Ipv4Address target) {
  for (const EthernetSubnet& net : nets) {
    // First match wins, so the order of nets decides where subnets overlap.
    if (net.Contains(target) && target != net.address && target != net.Broadcast()) return net;
  }
  return std::nullopt;
}

}  // namespace vantrel::helper
