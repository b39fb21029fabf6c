#include "helper/OnLinkNets.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstring>

#include "net/link/InterfaceList.h"

namespace vantrel::helper {
namespace {

// The interface's index and MAC from its AF_PACKET entry, when it is Ethernet.
std::optional<OnLinkNet> EthernetNamed(const InterfaceList& interfaces, const char* name) {
  for (const ifaddrs& entry : interfaces) {
    if (!entry.ifa_addr || entry.ifa_addr->sa_family != AF_PACKET || std::strcmp(entry.ifa_name, name) != 0)
      continue;
    const auto* hardware = reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
    if (hardware->sll_hatype != ARPHRD_ETHER || hardware->sll_halen != 6) return std::nullopt;
    OnLinkNet net;
    net.interfaceIndex = hardware->sll_ifindex;
    std::copy_n(hardware->sll_addr, 6, net.mac.begin());
    return net;
  }
  return std::nullopt;
}

}  // namespace

std::vector<OnLinkNet> ReadOnLinkNets() {
  std::vector<OnLinkNet> nets;
  const auto interfaces = InterfaceList::Read();
  if (!interfaces) return nets;
  for (const ifaddrs& entry : *interfaces) {
    const auto address = Ipv4AddressOf(entry);
    const auto netmask = Ipv4NetmaskOf(entry);
    if (!address || !netmask) continue;
    if (!(entry.ifa_flags & IFF_UP) || (entry.ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT | IFF_NOARP))) continue;
    auto net = EthernetNamed(*interfaces, entry.ifa_name);
    if (!net) continue;
    net->address = *address;
    net->mask = netmask->Value();
    nets.push_back(*net);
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
