// Building ICMP echo requests and recognising the replies and errors that belong to them, on
// plain byte arrays so that the rules are tested without a socket.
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
inline constexpr std::uint8_t kEchoDataByte = 0xAA;
inline constexpr std::size_t kEchoPacketSize = kIcmpHeaderSize + kEchoDataSize;
inline constexpr std::uint8_t kIcmpEchoReply = 0;
inline constexpr std::uint8_t kIcmpEchoRequest = 8;

using EchoPacket = std::array<std::uint8_t, kEchoPacketSize>;

// The Internet checksum (RFC 1071) of the bytes, ready to store in network byte order.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

// Echo request: type 8, code 0, the identifier and sequence in network byte order, 56 bytes of
// 0xAA, checksum filled in.
EchoPacket BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence);
// Rewrites the sequence and checksum of a request built by BuildEchoRequest.
void SetEchoSequence(EchoPacket& packet, std::uint16_t sequence);

// What an echo reply says.
struct EchoReply {
  Ipv4Address source;
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
};

// Reads an echo reply. Raw sockets deliver the IP header first (`withIpHeader`), and then the
// source is the header's; datagram sockets deliver the ICMP message alone and the source is the
// sender address the socket reported (`sender`). Anything that is not a whole
// echo reply (type 0, code 0, correct checksum, not an IP fragment, protocol ICMP) gives nullopt.
std::optional<EchoReply> ParseEchoReply(std::span<const std::uint8_t> bytes, bool withIpHeader,
                                        Ipv4Address sender);

// The echo that an ICMP error (from the socket's error queue) is about: its destination (as the
// queue reports it) and the start of our own request that the error quotes.
// Gives nullopt when the quoted bytes are not an echo request.
struct QuotedEcho {
  Ipv4Address destination;
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
};
std::optional<QuotedEcho> ParseQuotedEcho(std::span<const std::uint8_t> quoted, Ipv4Address destination);

// The sequence number of echo `attempt` (0: the first) to the address at `index` of a sweep of at
// most 65,536 addresses: a different one for each echo to an address, so that a reply says which
// echo it answers. Attempts step by an odd number, so up to 65,536 echoes to one address differ.
std::uint16_t EchoSequence(std::size_t index, int attempt);

// The address of the sweep, and which of its echoes, that a reply answers: one of the first
// `attempts` echoes to an address whose sequence number the reply carries, and the reply must come
// from that very address. The identifier is compared only when `identifier` is given (raw
// sockets; a datagram socket's kernel has already matched it).
struct EchoMatch {
  std::size_t index = 0;
  int attempt = 0;
  friend bool operator==(const EchoMatch&, const EchoMatch&) = default;
};
std::optional<EchoMatch> MatchReply(const EchoReply& reply, std::span<const Ipv4Address> addresses,
                                    std::optional<std::uint16_t> identifier, int attempts);

// The same rule for an ICMP error about one of our echoes: the quoted destination must be the
// address that the quoted sequence names.
std::optional<EchoMatch> MatchQuotedEcho(const QuotedEcho& quoted, std::span<const Ipv4Address> addresses,
                                         std::optional<std::uint16_t> identifier, int attempts);

}  // namespace vantrel
