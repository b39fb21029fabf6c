// The errors the kernel queues on a socket that asked for them (IP_RECVERR): ICMP messages about
// datagrams the socket sent, each with the start of that datagram as the message quoted it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/Ipv4Address.h"

namespace vantrel {

struct QueuedIcmpError {
  Ipv4Address destination;  // where the datagram went
  std::uint16_t port = 0;   // its destination port (0 for an ICMP socket's)
  std::uint8_t type = 0;    // of the ICMP message
  std::uint8_t code = 0;
  std::size_t quotedLength = 0;  // bytes of the datagram in the caller's buffer
};

struct ErrorQueueEntry {
  std::optional<QueuedIcmpError> icmp;  // empty for an error of another origin (a local one)
};

// Reads one entry of the socket's error queue, the quoted datagram into `quoted`; nullopt when
// the queue is empty.
std::optional<ErrorQueueEntry> ReadErrorQueue(int fd, std::span<std::uint8_t> quoted);

// Whether a send that failed with `error` may have failed with the pending error that an ICMP
// message about another datagram left on the socket, rather than for itself.
bool MayBeLeftByIcmpError(int error);

// Whether the routing table lets a datagram go to `address` at all: asked of a
// UDP socket of its own, whose connect() makes the same route lookup, refuses broadcast the same
// way and has no pending error to mislead. For a send that keeps failing with such an error.
bool RouteExists(Ipv4Address address);
// The error that asking the routing table for `address` (as RouteExists does) gives: 0 when a
// datagram may go there, else the errno (ENETUNREACH, EHOSTUNREACH, EACCES for a broadcast or a
// prohibited route, EINVAL for a blackhole route, ...).
int RouteError(Ipv4Address address);

}  // namespace vantrel
