// An echo request inside an IPv4 header of our own, for sending as an Ethernet frame straight to
// a neighbour's MAC through a packet socket, past the kernel's IP stack and its neighbour table.
// The header carries what IcmpSocket asks of the kernel for its echoes (TTL, TOS,
// don't-fragment), so an echo looks the same on the wire whichever way it left.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/Ipv4Address.h"
#include "net/wire/EchoPacket.h"

namespace vantrel {

inline constexpr std::size_t kIpv4HeaderSize = 20;  // no options
inline constexpr std::size_t kEchoDatagramSize = kIpv4HeaderSize + kEchoPacketSize;
using EchoDatagram = std::array<std::uint8_t, kEchoDatagramSize>;

// Version 4, header length 5 words, TOS kEchoTypeOfService, total length, `identification`,
// don't-fragment, TTL kEchoTimeToLive, protocol ICMP, header checksum, the two addresses; then
// `echo` as it is.
EchoDatagram BuildEchoDatagram(Ipv4Address source, Ipv4Address destination, std::uint16_t identification,
                               const EchoPacket& echo);

// IPv4 identification numbers for the headers we build: one after another from a random start,
// so that no two of our datagrams in flight to one host carry the same.
class Ipv4Identifications {
 public:
  Ipv4Identifications();
  std::uint16_t Next() { return next_++; }

 private:
  std::uint16_t next_;
};

}  // namespace vantrel
