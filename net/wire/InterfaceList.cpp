/*
 * Turns the system's interface list into the Ethernet subnets on which ARP can be asked.
 * getifaddrs reports an interface's IPv4 address and its hardware address as separate entries, so
 * EthernetSubnets walks the IPv4 ones and has EthernetNamed search the same list for the AF_PACKET
 * entry of that name. The results are copies and outlive the list.
 */
#include "net/wire/InterfaceList.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace vantrel {
namespace {

std::optional<Ipv4Address> Ipv4Of(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return std::nullopt;
  return Ipv4Address(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
}

}  // namespace

std::optional<InterfaceList> InterfaceList::Read() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  // From here the InterfaceList owns the list, and its deleter hands it to freeifaddrs.
  return InterfaceList(list);
}

std::optional<Ipv4Address> Ipv4AddressOf(const ifaddrs& entry) { return Ipv4Of(entry.ifa_addr); }

std::optional<Ipv4Address> Ipv4NetmaskOf(const ifaddrs& entry) {
  if (!Ipv4AddressOf(entry)) return std::nullopt;
  return Ipv4Of(entry.ifa_netmask);
}

std::optional<EthernetInterface> EthernetNamed(const InterfaceList& interfaces, const char* name) {
  for (const ifaddrs& entry : interfaces) {
    // An entry may have no address, so the null test must come before the family is read.
    if (!entry.ifa_addr || entry.ifa_addr->sa_family != AF_PACKET || std::strcmp(entry.ifa_name, name) != 0) continue;
    const auto* hardware = reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
    if (hardware->sll_hatype != ARPHRD_ETHER || hardware->sll_halen != 6) return std::nullopt;
    EthernetInterface ethernet;
    ethernet.index = hardware->sll_ifindex;
    std::copy_n(hardware->sll_addr, 6, ethernet.mac.begin());
    return ethernet;
  }
  return std::nullopt;
}

std::vector<EthernetSubnet> EthernetSubnets(const InterfaceList& interfaces, Links links) {
  std::vector<EthernetSubnet> subnets;
  for (const ifaddrs& entry : interfaces) {
    const auto address = Ipv4AddressOf(entry);
    const auto netmask = Ipv4NetmaskOf(entry);
    if (!address || !netmask) continue;
    if (entry.ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT | IFF_NOARP)) continue;
    // Only IFF_UP counts here: an interface that is up without a carrier passes even with
    // Links::Up, and is listed with `running` false.
    if (!(entry.ifa_flags & IFF_UP) && links == Links::Up) continue;
    const auto ethernet = EthernetNamed(interfaces, entry.ifa_name);
    if (!ethernet) continue;
    const bool running = (entry.ifa_flags & IFF_UP) && (entry.ifa_flags & IFF_RUNNING);
    subnets.push_back({ethernet->index, ethernet->mac, *address, netmask->Value(), running});
  }
  return subnets;
}

}  // namespace vantrel
