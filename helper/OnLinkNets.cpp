#include "helper/OnLinkNets.h"

#include <net/if.h>

#include "net/link/InterfaceList.h"

namespace vantrel::helper {

std::vector<OnLinkNet> ReadOnLinkNets() {
  std::vector<OnLinkNet> nets;
  const auto interfaces = InterfaceList::Read();
  if (!interfaces) return nets;
  for (const ifaddrs& entry : *interfaces) {
    const auto address = Ipv4AddressOf(entry);
    const auto netmask = Ipv4NetmaskOf(entry);
    if (!address || !netmask) continue;
    if (!(entry.ifa_flags & IFF_UP) || (entry.ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT | IFF_NOARP))) continue;
    const auto ethernet = EthernetNamed(*interfaces, entry.ifa_name);
    if (!ethernet) continue;
    OnLinkNet net;
    net.interfaceIndex = ethernet->index;
    net.mac = ethernet->mac;
    net.address = *address;
    net.mask = netmask->Value();
    nets.push_back(net);
  }
  return nets;
}

std::optional<OnLinkNet> NetHolding(const std::vector<OnLinkNet>& nets, Ipv4Address target) {
  for (const OnLinkNet& net : nets) {
    const std::uint32_t value = target.Value();
    if ((value & net.mask) != (net.address.Value() & net.mask)) continue;
    if (target == net.address || value == (net.address.Value() | ~net.mask)) continue;
    return net;
  }
  return std::nullopt;
}

}  // namespace vantrel::helper
