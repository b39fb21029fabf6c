// ICMP reply parsing: any datagram, as a raw socket (with the IP header) or a datagram socket
// (without) hands it over, and any quoted packet from the error queue, is read without going
// past its end, and whatever is accepted is matched only to the address it claims to come from.
//
// Input: one byte of flags (bit 0: with IP header), then the packet.
#include <array>

#include "fuzz/FuzzSupport.h"
#include "net/EchoPacket.h"

namespace {

using vantrel::fuzz::Require;

// The addresses a sweep of 198.18.1.0/30 probes, index = sequence number.
constexpr std::array<std::uint32_t, 4> kAddresses = {0xC6120100, 0xC6120101, 0xC6120102, 0xC6120103};
constexpr std::uint32_t kSender = 0xC6120102;
constexpr std::uint16_t kIdentifier = 0x5A5A;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool withIpHeader = (data[0] & 1) != 0;
  // A copy of exactly the packet's size, so that AddressSanitizer sees any read past its end.
  const std::vector<std::uint8_t> packet(data + 1, data + size);

  if (const auto reply = vantrel::ParseEchoReply(packet, withIpHeader, kSender)) {
    if (!withIpHeader) Require(reply->source == kSender, "without an IP header the source is the sender");
    for (const auto identifier : {std::optional<std::uint16_t>(kIdentifier), std::optional<std::uint16_t>()}) {
      if (const auto index = vantrel::MatchReply(*reply, kAddresses, identifier)) {
        Require(*index < kAddresses.size(), "a match names an address of the sweep");
        Require(kAddresses[*index] == reply->source, "a reply matches only the address it came from");
        Require(*index == reply->sequence, "a reply matches only the address its sequence names");
        if (identifier) Require(reply->identifier == *identifier, "a raw reply matches only our identifier");
      }
    }
  }
  if (const auto quoted = vantrel::ParseQuotedEcho(packet, kSender)) {
    Require(quoted->destination == kSender, "a quoted echo is about the address the error names");
    if (const auto index = vantrel::MatchQuotedEcho(*quoted, kAddresses, kIdentifier))
      Require(kAddresses[*index] == kSender && *index == quoted->sequence,
              "an error matches only the echo it quotes");
  }
  return 0;
}
