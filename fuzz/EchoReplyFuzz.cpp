// ICMP reply parsing: any datagram, as a raw socket (with the IP header) or a datagram socket
// (without) hands it over, and any quoted packet from the error queue, is read without going
// past its end, and whatever is accepted is matched only to the address it claims to come from.
//
// Input: one byte of flags (bit 0: with IP header), then the packet.
#include <array>

#include "fuzz/FuzzSupport.h"
#include "net/echo/EchoPacket.h"

namespace {

using vantrel::fuzz::Require;

using vantrel::Ipv4Address;

// The addresses of a sweep of 198.18.1.0/30.
constexpr std::array<Ipv4Address, 4> kAddresses = {Ipv4Address(0xC6120100), Ipv4Address(0xC6120101),
                                                   Ipv4Address(0xC6120102), Ipv4Address(0xC6120103)};
constexpr Ipv4Address kSender(0xC6120102);
constexpr std::uint16_t kIdentifier = 0x5A5A;
// Echoes per address that a reply may answer (the first and the retries).
constexpr int kAttempts = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool withIpHeader = (data[0] & 1) != 0;
  // A copy of exactly the packet's size, so that AddressSanitizer sees any read past its end.
  const std::vector<std::uint8_t> packet(data + 1, data + size);

  if (const auto reply = vantrel::ParseEchoReply(packet, withIpHeader, kSender)) {
    if (!withIpHeader) Require(reply->source == kSender, "without an IP header the source is the sender");
    for (const auto identifier : {std::optional<std::uint16_t>(kIdentifier), std::optional<std::uint16_t>()}) {
      if (const auto match = vantrel::MatchReply(*reply, kAddresses, identifier, kAttempts)) {
        Require(match->index < kAddresses.size(), "a match names an address of the sweep");
        Require(match->attempt >= 0 && match->attempt < kAttempts, "a match names one of the echoes sent");
        Require(kAddresses[match->index] == reply->source, "a reply matches only the address it came from");
        Require(vantrel::EchoSequence(match->index, match->attempt) == reply->sequence,
                "a reply matches only the echo its sequence names");
        if (identifier) Require(reply->identifier == *identifier, "a raw reply matches only our identifier");
      }
    }
  }
  if (const auto quoted = vantrel::ParseQuotedEcho(packet, kSender)) {
    Require(quoted->destination == kSender, "a quoted echo is about the address the error names");
    if (const auto match = vantrel::MatchQuotedEcho(*quoted, kAddresses, kIdentifier, kAttempts))
      Require(kAddresses[match->index] == kSender &&
                  vantrel::EchoSequence(match->index, match->attempt) == quoted->sequence,
              "an error matches only the echo it quotes");
  }
  return 0;
}
