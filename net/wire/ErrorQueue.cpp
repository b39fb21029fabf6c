/*
 * Takes queued errors off a socket without blocking, and sorts out whether a failed send was to
 * blame itself. The routing question is put to a separate, short-lived UDP socket, so the state of
 * the sending socket has no influence on the answer.
 */
#include "net/wire/ErrorQueue.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/UniqueFd.h"

namespace vantrel {

std::optional<ErrorQueueEntry> ReadErrorQueue(int fd, std::span<std::uint8_t> quoted) {
  std::array<std::uint8_t, 512> control;
  sockaddr_in destination{};
  iovec vector{quoted.data(), quoted.size()};
  msghdr header{};
  header.msg_name = &destination;
  header.msg_namelen = sizeof destination;
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  header.msg_control = control.data();
  header.msg_controllen = control.size();
  // For an error queue entry, the name filled in is the original datagram's destination, not the
  // sender of the ICMP message. Any failure of this call, not only an empty queue, ends in
  // nullopt.
  const ssize_t length = ::recvmsg(fd, &header, MSG_ERRQUEUE | MSG_DONTWAIT);
  if (length < 0) return std::nullopt;
  ErrorQueueEntry entry;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
    sock_extended_err extended;
    // Copied out because the control buffer is a plain byte array without the alignment the struct
    // needs.
    std::memcpy(&extended, CMSG_DATA(c), sizeof extended);
    // Only ICMP errors quote a datagram of ours; local ones do not.
    if (extended.ee_origin != SO_EE_ORIGIN_ICMP || destination.sin_family != AF_INET) continue;
    entry.icmp = QueuedIcmpError{Ipv4Address(ntohl(destination.sin_addr.s_addr)), ntohs(destination.sin_port),
                                 extended.ee_type, extended.ee_code, static_cast<std::size_t>(length)};
  }
  // An entry without an ICMP error is still returned, with `icmp` empty, so a caller draining the
  // queue can tell it from the end.
  return entry;
}

bool MayBeLeftByIcmpError(int error) {
  // A refusal with any other error (EPERM from a firewall rule, for one) is the kernel's own.
  switch (error) {
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENONET:
    case EACCES:
    case ECONNREFUSED:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
    case EMSGSIZE:
    case EPROTO:
      return true;
    default:
      return false;
  }
}

bool RouteExists(Ipv4Address address) { return RouteError(address) == 0; }

int RouteError(Ipv4Address address) {
  const UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe) return errno;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(9);
  target.sin_addr.s_addr = htonl(address.Value());
  // Connecting a UDP socket does the route lookup but sends nothing, so port 9 is not contacted.
  // errno is read before the probe's destructor closes the descriptor.
  return ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 ? 0 : errno;
}

}  // namespace vantrel
