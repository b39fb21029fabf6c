/*
 * Decides whether all addresses of a sweep are reachable directly over one Ethernet subnet, from
 * the interface list and the kernel's own routing answers. FindConnectedLink picks the first
 * subnet that holds the whole range, then GoesStraightOut has LookupRoute ask the kernel about the
 * sweep's first and last address. A failed read of interfaces or routes ends in the same nullopt
 * as a sweep with no such link. Each route question uses a socket of its own, so nothing is kept
 * between calls.
 */
#include "net/link/LocalLink.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/UniqueFd.h"
#include "net/wire/InterfaceList.h"

namespace vantrel {
namespace {

struct RouteAnswer {
  unsigned char type = RTN_UNSPEC;
  bool viaGateway = false;
  // 0 is no interface's index, so a unicast answer without RTA_OIF matches no link.
  int outputInterface = 0;
};

// Asks the kernel's routing table (netlink RTM_GETROUTE) how it would send to `address`.
std::optional<RouteAnswer> LookupRoute(Ipv4Address address) {
  const UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd) return std::nullopt;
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
  // The attribute starts right behind the two headers: 16 + 12 = 28 bytes, already aligned to 4,
  // which is where `attributes` begins. With its 4-byte header and 4-byte address, the length sent
  // becomes 28 + 8 = 36.
  auto* destination =
      reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
  destination->rta_type = RTA_DST;
  destination->rta_len = RTA_LENGTH(sizeof(std::uint32_t));
  const std::uint32_t networkOrder = htonl(address.Value());
  std::memcpy(RTA_DATA(destination), &networkOrder, sizeof networkOrder);
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_LENGTH(sizeof(std::uint32_t));
  if (::send(fd.Get(), &request, request.header.nlmsg_len, 0) < 0) return std::nullopt;

  alignas(nlmsghdr) std::array<char, 8192> buffer;
  const ssize_t length = ::recv(fd.Get(), buffer.data(), buffer.size(), 0);
  if (length <= 0) return std::nullopt;
  auto* header = reinterpret_cast<nlmsghdr*>(buffer.data());
  // The kernel reports a failed lookup, such as an unreachable network, as NLMSG_ERROR, so the
  // type check turns it into nullopt.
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

bool GoesStraightOut(Ipv4Address address, int interfaceIndex) {
  const auto route = LookupRoute(address);
  if (!route) return false;
  // These types pass without a look at the interface: a block may begin or end with this machine's
  // own address, whose route names loopback, or with the broadcast address.
  if (route->type == RTN_LOCAL || route->type == RTN_BROADCAST) return true;
  return route->type == RTN_UNICAST && !route->viaGateway && route->outputInterface == interfaceIndex;
}

}  // namespace

std::optional<LocalLink> FindConnectedLink(std::span<const Ipv4Address> addresses) {
  if (addresses.empty()) return std::nullopt;
  const auto interfaces = InterfaceList::Read();
  if (!interfaces) return std::nullopt;

  std::set<Ipv4Address> own;
  for (const ifaddrs& entry : *interfaces)
    if (const auto address = Ipv4AddressOf(entry)) own.insert(*address);

  // A subnet is one unbroken range, so holding the lowest and highest address means holding all
  // between them. The addresses need not be sorted.
  const auto [lowest, highest] = std::minmax_element(addresses.begin(), addresses.end());
  for (const EthernetSubnet& subnet : EthernetSubnets(*interfaces)) {
    if (!subnet.Contains(*lowest) || !subnet.Contains(*highest)) continue;
    const LocalLink link{subnet, own};
    if (!GoesStraightOut(addresses.front(), link.interfaceIndex) ||
        !GoesStraightOut(addresses.back(), link.interfaceIndex))
      return std::nullopt;
    return link;
  }
  return std::nullopt;
}

}  // namespace vantrel
