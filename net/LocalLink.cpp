/*
 * Decides whether a set of IPv4 addresses can be reached directly over one Ethernet interface by
 * combining two kernel sources. The interface list supplies the subnet, the hardware address and
 * this machine's own addresses; a routing query over netlink then confirms that the first and last
 * address really leave that way. A failed system call and an unsuitable network both end in
 * nullopt, so the caller can't tell them apart. Nothing is kept between calls: the interface list
 * and the netlink sockets are released on every return.
 */
#include "net/LocalLink.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "net/UniqueFd.h"

namespace vantrel {
namespace {

struct IfAddrsFree {
  void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

std::uint32_t HostOrder(const sockaddr* address) {
  return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

struct RouteAnswer {
  unsigned char type = RTN_UNSPEC;
  bool viaGateway = false;
  int outputInterface = 0;
};

// Asks the kernel's routing table (netlink RTM_GETROUTE) how it would send to `address`.
std::optional<RouteAnswer> LookupRoute(std::uint32_t address) {
  const UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd.Valid()) return std::nullopt;
  struct {
    nlmsghdr header;
    rtmsg route;
    std::array<char, 32> attributes;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.route.rtm_family = AF_INET;
  request.route.rtm_dst_len = 32;
  // The attribute goes right behind the 16-byte header and the 12-byte rtmsg, at offset 28. Its
  // own 4-byte header and the 4-byte address bring the final nlmsg_len to 36.
  auto* destination = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
  destination->rta_type = RTA_DST;
  destination->rta_len = RTA_LENGTH(sizeof(std::uint32_t));
  const std::uint32_t networkOrder = htonl(address);
  std::memcpy(RTA_DATA(destination), &networkOrder, sizeof networkOrder);
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_LENGTH(sizeof(std::uint32_t));
  if (::send(fd.Get(), &request, request.header.nlmsg_len, 0) < 0) return std::nullopt;

  alignas(nlmsghdr) std::array<char, 8192> buffer;
  const ssize_t length = ::recv(fd.Get(), buffer.data(), buffer.size(), 0);
  if (length <= 0) return std::nullopt;
  auto* header = reinterpret_cast<nlmsghdr*>(buffer.data());
  // A failed lookup, such as no route to the address, comes back as NLMSG_ERROR instead of
  // RTM_NEWROUTE and ends here.
  if (!NLMSG_OK(header, static_cast<unsigned>(length)) || header->nlmsg_type != RTM_NEWROUTE) return std::nullopt;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
  RouteAnswer answer;
  answer.type = route->rtm_type;
  int remaining = static_cast<int>(RTM_PAYLOAD(header));
  for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
    if (attribute->rta_type == RTA_GATEWAY) answer.viaGateway = true;
    if (attribute->rta_type == RTA_OIF) std::memcpy(&answer.outputInterface, RTA_DATA(attribute), sizeof(int));
  }
  return answer;
}

bool GoesStraightOut(std::uint32_t address, int interfaceIndex) {
  const auto route = LookupRoute(address);
  if (!route) return false;
  // The kernel routes this machine's own addresses over loopback, so comparing the output
  // interface would reject a sweep that starts or ends on one of them.
  if (route->type == RTN_LOCAL || route->type == RTN_BROADCAST) return true;
  return route->type == RTN_UNICAST && !route->viaGateway && route->outputInterface == interfaceIndex;
}

}  // namespace

std::optional<LocalLink> FindConnectedLink(std::span<const std::uint32_t> addresses) {
  // The minimum, the maximum, front() and back() used below don't exist for an empty span.
  if (addresses.empty()) return std::nullopt;
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return std::nullopt;
  const std::unique_ptr<ifaddrs, IfAddrsFree> list(raw);

  std::unordered_set<std::uint32_t> own;
  for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next)
    if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) own.insert(HostOrder(entry->ifa_addr));

  const auto [lowest, highest] = std::minmax_element(addresses.begin(), addresses.end());
  for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT | IFF_NOARP))) continue;
    const std::uint32_t address = HostOrder(entry->ifa_addr);
    const std::uint32_t mask = HostOrder(entry->ifa_netmask);
    if ((*lowest & mask) != (address & mask) || (*highest & mask) != (address & mask)) continue;

    // The interface's hardware address comes with its AF_PACKET entry.
    for (const ifaddrs* link = list.get(); link; link = link->ifa_next) {
      if (!link->ifa_addr || link->ifa_addr->sa_family != AF_PACKET || std::strcmp(link->ifa_name, entry->ifa_name) != 0)
        continue;
      const auto* hardware = reinterpret_cast<const sockaddr_ll*>(link->ifa_addr);
      // Leaves only the search for this entry's hardware address; the outer loop goes on with the
      // next IPv4 entry.
      if (hardware->sll_hatype != ARPHRD_ETHER || hardware->sll_halen != 6) break;
      LocalLink found;
      found.interfaceIndex = hardware->sll_ifindex;
      std::copy_n(hardware->sll_addr, 6, found.mac.begin());
      found.address = address;
      found.broadcast = address | ~mask;
      found.ownAddresses = own;
      // Matching the subnet is not enough, since a more specific route can divert part of it. A
      // refusal here ends the whole search without trying later interfaces.
      if (!GoesStraightOut(addresses.front(), found.interfaceIndex) ||
          !GoesStraightOut(addresses.back(), found.interfaceIndex))
        return std::nullopt;
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace vantrel
