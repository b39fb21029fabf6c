// ARP requests and replies for IPv4 over Ethernet (RFC 826), as the payload of a packet socket
// (the kernel adds the Ethernet header), on plain byte arrays so the rules are tested without one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/Ipv4Address.h"
#include "base/MacAddress.h"

namespace vantrel {

inline constexpr std::size_t kArpPacketSize = 28;
using ArpPacket = std::array<std::uint8_t, kArpPacketSize>;

// "Who has `target`? Tell `senderAddress` at `senderMac`."
ArpPacket BuildArpRequest(const MacAddress& senderMac, Ipv4Address senderAddress, Ipv4Address target);

// What a reply says: `sender` is present, at `mac`.
struct ArpReply {
  Ipv4Address sender;
  MacAddress mac{};
  friend bool operator==(const ArpReply&, const ArpReply&) = default;
};

// What the bytes say when they are an ARP reply for IPv4 over Ethernet sent to `ourAddress`.
// Anything else (requests, other protocols, replies to someone else) gives nullopt.
std::optional<ArpReply> ParseArpReply(std::span<const std::uint8_t> bytes, Ipv4Address ourAddress);

}  // namespace vantrel
