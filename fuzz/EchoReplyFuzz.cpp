// ICMP reply parsing: any datagram, as a raw socket (with the IP header) or a datagram socket
// (without) hands it over, and any quoted packet from the error queue, is read without going
// past its end, and whatever is accepted counts only as the very echo that was sent to the
// address it claims to come from.
//
// Input: one byte of flags (bit 0: with IP header), then the packet.
#include <algorithm>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "net/wire/EchoKey.h"
#include "net/wire/EchoPacket.h"

namespace {

using vantrel::fuzz::Require;

using vantrel::Ipv4Address;

constexpr Ipv4Address kSender(0xC6120102);
constexpr std::uint16_t kIdentifier = 0x5A5A;
// Echoes per address that a reply may answer (the first and the retries).
constexpr int kAttempts = 3;

vantrel::EchoKey FixedKey() {
  vantrel::EchoKey::Secret secret;
  secret.fill(0x42);
  return vantrel::EchoKey(secret);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool withIpHeader = (data[0] & 1) != 0;
  // A copy of exactly the packet's size, so that AddressSanitizer sees any read past its end.
  const std::vector<std::uint8_t> packet(data + 1, data + size);
  const vantrel::EchoKey key = FixedKey();

  if (const auto reply = vantrel::ParseEchoReply(packet, withIpHeader, kSender)) {
    if (!withIpHeader) Require(reply->source == kSender, "without an IP header the source is the sender");
    if (const auto attempt = key.AttemptAnswered(*reply, kIdentifier, kAttempts)) {
      Require(*attempt >= 0 && *attempt < kAttempts, "a match names one of the echoes sent");
      const vantrel::KeyedEcho sent = key.For(reply->source, *attempt);
      Require(reply->identifier == kIdentifier && reply->sequence == sent.sequence && reply->data == sent.data,
              "a reply matches only the echo it repeats exactly");
    }
  }
  if (const auto quoted = vantrel::ParseQuotedEcho(packet, kSender)) {
    Require(quoted->destination == kSender, "a quoted echo is about the address the error names");
    if (const auto attempt = key.AttemptQuoted(*quoted, kIdentifier, kAttempts)) {
      const auto sent = key.Request(kIdentifier, kSender, *attempt);
      Require(std::equal(quoted->header.begin(), quoted->header.end(), sent.begin()),
              "an error matches only the echo it quotes");
    }
  }
  return 0;
}
