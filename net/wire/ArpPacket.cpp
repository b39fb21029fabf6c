#include "net/wire/ArpPacket.h"

#include <algorithm>

#include "base/ByteOrder.h"

namespace vantrel {
namespace {

constexpr std::uint16_t kHardwareEthernet = 1;
constexpr std::uint16_t kProtocolIpv4 = 0x0800;
constexpr std::uint16_t kOperationRequest = 1;
constexpr std::uint16_t kOperationReply = 2;

}  // namespace

// Layout: hardware type, protocol type, hardware size 6, protocol size 4, operation, sender MAC,
// sender address, target MAC, target address.
ArpPacket BuildArpRequest(const MacAddress& senderMac, Ipv4Address senderAddress, Ipv4Address target) {
  ArpPacket packet{};
  WriteBigEndian16(packet, 0, kHardwareEthernet);
  WriteBigEndian16(packet, 2, kProtocolIpv4);
  packet[4] = 6;
  packet[5] = 4;
  WriteBigEndian16(packet, 6, kOperationRequest);
  std::copy(senderMac.begin(), senderMac.end(), packet.begin() + 8);
  WriteBigEndian32(packet, 14, senderAddress.Value());
  WriteBigEndian32(packet, 24, target.Value());  // target MAC (18..23) stays zero: it is what we ask for
  return packet;
}

std::optional<ArpReply> ParseArpReply(std::span<const std::uint8_t> bytes, Ipv4Address ourAddress) {
  if (bytes.size() < kArpPacketSize) return std::nullopt;
  if (ReadBigEndian16(bytes, 0) != kHardwareEthernet || ReadBigEndian16(bytes, 2) != kProtocolIpv4 || bytes[4] != 6 ||
      bytes[5] != 4)
    return std::nullopt;
  if (ReadBigEndian16(bytes, 6) != kOperationReply || ReadBigEndian32(bytes, 24) != ourAddress.Value())
    return std::nullopt;
  ArpReply reply;
  reply.sender = Ipv4Address(ReadBigEndian32(bytes, 14));
  std::copy_n(bytes.begin() + 8, reply.mac.size(), reply.mac.begin());
  return reply;
}

}  // namespace vantrel
