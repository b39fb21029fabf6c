// Building ICMP echo requests and reading the replies and errors that may belong to them, on
// plain byte arrays so that the rules are tested without a socket. Which echo a reply or an
// error belongs to is EchoKey's to say (net/wire/EchoKey.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/Ipv4Address.h"

namespace vantrel {

inline constexpr std::size_t kIcmpHeaderSize = 8;
inline constexpr std::size_t kEchoDataSize = 56;
inline constexpr std::size_t kEchoPacketSize = kIcmpHeaderSize + kEchoDataSize;
inline constexpr std::uint8_t kIcmpEchoReply = 0;
inline constexpr std::uint8_t kIcmpEchoRequest = 8;

// What our echo requests carry in their IPv4 header, whichever way they leave (IcmpSocket's
// socket options, or EchoDatagram's own header).
inline constexpr int kEchoTimeToLive = 128;
inline constexpr int kEchoTypeOfService = 7;

using EchoPacket = std::array<std::uint8_t, kEchoPacketSize>;
using EchoData = std::array<std::uint8_t, kEchoDataSize>;
// The first 8 bytes of an ICMP message: type, code, checksum, identifier, sequence.
using IcmpHeader = std::array<std::uint8_t, kIcmpHeaderSize>;

// The Internet checksum (RFC 1071) of the bytes, ready to store in network byte order.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

// Echo request: type 8, code 0, the identifier and sequence in network byte order, the 56 data
// bytes, checksum filled in.
EchoPacket BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence, const EchoData& data);

// What an echo reply says: where it came from, and the identifier, sequence and data it echoes.
struct EchoReply {
  Ipv4Address source;
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  EchoData data{};
};

// Reads an echo reply. Raw sockets deliver the IP header first (`withIpHeader`), and then the
// source is the header's; datagram sockets deliver the ICMP message alone and the source is the
// sender address the socket reported (`sender`). Anything that is not a whole echo reply of the
// size of our requests (type 0, code 0, 64 bytes, correct checksum, not an IP fragment, protocol
// ICMP) gives nullopt.
std::optional<EchoReply> ParseEchoReply(std::span<const std::uint8_t> bytes, bool withIpHeader, Ipv4Address sender);

// The echo that an ICMP error (from the socket's error queue) is about: its destination (as the
// queue reports it) and the first 8 bytes of the request that the error quotes.
// Gives nullopt when the quoted bytes are not the start of an echo request.
struct QuotedEcho {
  Ipv4Address destination;
  IcmpHeader header{};
};
std::optional<QuotedEcho> ParseQuotedEcho(std::span<const std::uint8_t> quoted, Ipv4Address destination);

}  // namespace vantrel
