/*
 * Builds an ARP request for IPv4 over Ethernet in a fixed-size byte array and reads the sender's
 * address out of a reply. Both directions use the same fixed offsets. Fields wider than a byte are
 * moved one byte at a time, high byte first, so neither the host's byte order nor alignment
 * matters.
 */
#include "net/ArpPacket.h"

namespace vantrel {
namespace {

constexpr std::uint16_t kHardwareEthernet = 1;
constexpr std::uint16_t kProtocolIpv4 = 0x0800;
constexpr std::uint16_t kOperationRequest = 1;
constexpr std::uint16_t kOperationReply = 2;

// The caller keeps `at + 1` inside the packet. 0x0800 at 2 becomes the bytes 08 and 00.
void Put16(ArpPacket& packet, std::size_t at, std::uint16_t value) {
  packet[at] = static_cast<std::uint8_t>(value >> 8);
  packet[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

void Put32(ArpPacket& packet, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) packet[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  // Each byte is widened before its shift: as a plain int, a first byte of 128 or more would run
  // into the sign bit at 24.
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

}  // namespace

// Layout: hardware type, protocol type, hardware size 6, protocol size 4, operation, sender MAC,
// sender address, target MAC, target address.
ArpPacket BuildArpRequest(const MacAddress& senderMac, std::uint32_t senderAddress, std::uint32_t target) {
  ArpPacket packet{};
  Put16(packet, 0, kHardwareEthernet);
  Put16(packet, 2, kProtocolIpv4);
  packet[4] = 6;
  packet[5] = 4;
  Put16(packet, 6, kOperationRequest);
  for (std::size_t i = 0; i < senderMac.size(); ++i) packet[8 + i] = senderMac[i];
  Put32(packet, 14, senderAddress);
  Put32(packet, 24, target);  // target MAC (18..23) stays zero: it is what we ask for
  return packet;
}

std::optional<std::uint32_t> ParseArpReply(std::span<const std::uint8_t> bytes, std::uint32_t ourAddress) {
  // Must come before the reads below, which check no bounds; longer input is accepted and its tail
  // ignored.
  if (bytes.size() < kArpPacketSize) return std::nullopt;
  if (Get16(bytes, 0) != kHardwareEthernet || Get16(bytes, 2) != kProtocolIpv4 || bytes[4] != 6 || bytes[5] != 4)
    return std::nullopt;
  // In a reply the roles are swapped: our address is the target at 24, the answering host the
  // sender at 14.
  if (Get16(bytes, 6) != kOperationReply || Get32(bytes, 24) != ourAddress) return std::nullopt;
  return Get32(bytes, 14);
}

}  // namespace vantrel
