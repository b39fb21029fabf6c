/*
 * Reads the system's interface list and picks IPv4 addresses and netmasks out of its entries, in
 * host byte order.
 */
#include "net/link/InterfaceList.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vantrel {
namespace {

std::optional<Ipv4Address> Ipv4Of(const sockaddr* address) {
  // getifaddrs leaves the address null for an interface that has none, so null is tested before
  // the family.
  if (address == nullptr || address->sa_family != AF_INET) return std::nullopt;
  return Ipv4Address(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
}

}  // namespace

std::optional<InterfaceList> InterfaceList::Read() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  return InterfaceList(list);
}

std::optional<Ipv4Address> Ipv4AddressOf(const ifaddrs& entry) { return Ipv4Of(entry.ifa_addr); }

std::optional<Ipv4Address> Ipv4NetmaskOf(const ifaddrs& entry) {
  if (!Ipv4AddressOf(entry)) return std::nullopt;
  return Ipv4Of(entry.ifa_netmask);
}

}  // namespace vantrel
