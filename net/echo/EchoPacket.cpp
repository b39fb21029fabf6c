/*
 * Builds echo requests as fixed 64-byte arrays, and reads replies and quoted requests back into
 * plain structs. Nothing here keeps state: the sequence number alone carries which address and
 * which attempt an echo was, so EchoSequence and MatchReply must stay exact inverses. Received
 * bytes pass through a parser first, and its result then goes to the matching function.
 */
#include "net/echo/EchoPacket.h"

#include "base/ByteOrder.h"

namespace vantrel {
namespace {

constexpr std::size_t kMinIpHeaderSize = 20;
constexpr std::uint8_t kProtocolIcmp = 1;

// The sum covers the checksum field too, so the field must be zero before summing; a rewritten
// packet still holds its old value there.
void FillChecksum(EchoPacket& packet) {
  packet[2] = 0;
  packet[3] = 0;
  WriteBigEndian16(packet, 2, InternetChecksum(packet));
}

}  // namespace

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += ReadBigEndian16(bytes, i);
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (i < bytes.size()) sum += std::uint32_t{bytes[i]} << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

EchoPacket BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence) {
  EchoPacket packet{};
  packet[0] = kIcmpEchoRequest;
  packet[1] = 0;
  WriteBigEndian16(packet, 4, identifier);
  WriteBigEndian16(packet, 6, sequence);
  for (std::size_t i = kIcmpHeaderSize; i < packet.size(); ++i) packet[i] = kEchoDataByte;
  FillChecksum(packet);
  return packet;
}

void SetEchoSequence(EchoPacket& packet, std::uint16_t sequence) {
  WriteBigEndian16(packet, 6, sequence);
  FillChecksum(packet);
}

std::optional<EchoReply> ParseEchoReply(std::span<const std::uint8_t> bytes, bool withIpHeader,
                                        Ipv4Address sender) {
  Ipv4Address source = sender;
  if (withIpHeader) {
    if (bytes.size() < kMinIpHeaderSize || (bytes[0] >> 4) != 4) return std::nullopt;
    const std::size_t headerSize = std::size_t{bytes[0] & 0x0Fu} * 4;
    if (headerSize < kMinIpHeaderSize || bytes.size() < headerSize) return std::nullopt;
    if (bytes[9] != kProtocolIcmp) return std::nullopt;
    // A fragment carries only part of a message; its checksum cannot be checked.
    const std::uint16_t fragment = ReadBigEndian16(bytes, 6);
    // The mask takes the more-fragments bit and the 13-bit offset, and leaves out don't-fragment
    // (0x4000), which a whole packet may carry.
    if ((fragment & 0x3FFF) != 0) return std::nullopt;
    source = Ipv4Address(ReadBigEndian32(bytes, 12));
    bytes = bytes.subspan(headerSize);
  }
  if (bytes.size() < kIcmpHeaderSize) return std::nullopt;
  if (bytes[0] != kIcmpEchoReply || bytes[1] != 0) return std::nullopt;
  // Summed with its stored checksum included, an intact message gives 0.
  if (InternetChecksum(bytes) != 0) return std::nullopt;
  return EchoReply{source, ReadBigEndian16(bytes, 4), ReadBigEndian16(bytes, 6)};
}

// The quoted checksum is not checked, since an error may quote only the start of the request.
std::optional<QuotedEcho> ParseQuotedEcho(std::span<const std::uint8_t> quoted, Ipv4Address destination) {
  if (quoted.size() < kIcmpHeaderSize || quoted[0] != kIcmpEchoRequest || quoted[1] != 0) return std::nullopt;
  return QuotedEcho{destination, ReadBigEndian16(quoted, 4), ReadBigEndian16(quoted, 6)};
}

namespace {
// Odd, and far from small multiples of 65,536, so the retries of neighbouring addresses do not
// share numbers with each other's first echoes.
constexpr std::uint32_t kAttemptStep = 0x9E37;
}  // namespace

std::uint16_t EchoSequence(std::size_t index, int attempt) {
  return static_cast<std::uint16_t>((index + static_cast<std::size_t>(attempt) * kAttemptStep) & 0xFFFF);
}

std::optional<EchoMatch> MatchReply(const EchoReply& reply, std::span<const Ipv4Address> addresses,
                                    std::optional<std::uint16_t> identifier, int attempts) {
  if (identifier && reply.identifier != *identifier) return std::nullopt;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Undoes EchoSequence modulo 65,536; adding 0x10000 first keeps the unsigned difference from
    // wrapping. Index 3, attempt 2 was sent as (3 + 81006) & 0xFFFF = 15473, and 15473 + 65536 -
    // 15470 = 65539 masks back to 3.
    const std::size_t index = (reply.sequence + 0x10000 - (attempt * kAttemptStep) % 0x10000) & 0xFFFF;
    // A wrong attempt also yields some index, so the source address has to confirm it.
    if (index < addresses.size() && addresses[index] == reply.source) return EchoMatch{index, attempt};
  }
  return std::nullopt;
}

std::optional<EchoMatch> MatchQuotedEcho(const QuotedEcho& quoted, std::span<const Ipv4Address> addresses,
                                         std::optional<std::uint16_t> identifier, int attempts) {
  return MatchReply(EchoReply{quoted.destination, quoted.identifier, quoted.sequence}, addresses, identifier,
                    attempts);
}

}  // namespace vantrel
