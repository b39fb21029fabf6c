/*
 * Encodes echo requests and decodes what comes back, with InternetChecksum serving both
 * directions. The parsers check lengths before reading any field and return nullopt at the first
 * mismatch.
 */
#include "net/wire/EchoPacket.h"

#include <algorithm>

#include "base/ByteOrder.h"

namespace vantrel {
namespace {

constexpr std::size_t kMinIpHeaderSize = 20;
constexpr std::uint8_t kProtocolIcmp = 1;

}  // namespace

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
  // Adds 16-bit big-endian words in 32 bits, then folds the carries back in: a sum of 0x1FFFE
  // becomes 0xFFFE + 1 = 0xFFFF, whose complement is 0. An odd last byte counts as the high half
  // of a word.
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += ReadBigEndian16(bytes, i);
  if (i < bytes.size()) sum += std::uint32_t{bytes[i]} << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

EchoPacket BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence, const EchoData& data) {
  EchoPacket packet{};
  packet[0] = kIcmpEchoRequest;
  packet[1] = 0;
  WriteBigEndian16(packet, 4, identifier);
  WriteBigEndian16(packet, 6, sequence);
  std::copy(data.begin(), data.end(), packet.begin() + kIcmpHeaderSize);
  // Must come last, with bytes 2-3 still zero, since it covers the header and the data.
  WriteBigEndian16(packet, 2, InternetChecksum(packet));
  return packet;
}

std::optional<EchoReply> ParseEchoReply(std::span<const std::uint8_t> bytes, bool withIpHeader, Ipv4Address sender) {
  Ipv4Address source = sender;
  if (withIpHeader) {
    if (bytes.size() < kMinIpHeaderSize || (bytes[0] >> 4) != 4) return std::nullopt;
    // The low four bits count 32-bit words: 0x46 means 24 bytes, so options are skipped too.
    const std::size_t headerSize = std::size_t{bytes[0] & 0x0Fu} * 4;
    if (headerSize < kMinIpHeaderSize || bytes.size() < headerSize) return std::nullopt;
    if (bytes[9] != kProtocolIcmp) return std::nullopt;
    // A fragment carries only part of a message; its checksum cannot be checked.
    const std::uint16_t fragment = ReadBigEndian16(bytes, 6);
    // The mask keeps the more-fragments bit and the 13-bit offset; don't-fragment (0x4000) is
    // ignored, so a whole datagram with that flag passes.
    if ((fragment & 0x3FFF) != 0) return std::nullopt;
    source = Ipv4Address(ReadBigEndian32(bytes, 12));
    bytes = bytes.subspan(headerSize);
  }
  // A reply echoes our request whole, so it is exactly as long as the request.
  if (bytes.size() != kEchoPacketSize) return std::nullopt;
  if (bytes[0] != kIcmpEchoReply || bytes[1] != 0) return std::nullopt;
  // Over a message that includes its own correct checksum, the result is 0.
  if (InternetChecksum(bytes) != 0) return std::nullopt;
  EchoReply reply{source, ReadBigEndian16(bytes, 4), ReadBigEndian16(bytes, 6), {}};
  std::copy(bytes.begin() + kIcmpHeaderSize, bytes.end(), reply.data.begin());
  return reply;
}

std::optional<QuotedEcho> ParseQuotedEcho(std::span<const std::uint8_t> quoted, Ipv4Address destination) {
  if (quoted.size() < kIcmpHeaderSize || quoted[0] != kIcmpEchoRequest || quoted[1] != 0) return std::nullopt;
  QuotedEcho echo{destination, {}};
  std::copy_n(quoted.begin(), kIcmpHeaderSize, echo.header.begin());
  return echo;
}

}  // namespace vantrel
