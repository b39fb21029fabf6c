// ARP replies from the local link, read by the sweep and by the privileged helper: any payload a
// packet socket hands over is read without going past its end, and only an ARP reply for IPv4
// over Ethernet, addressed to our address, is accepted, naming exactly the sender its bytes carry;
// the MAC it names is kept only when it can be one neighbour's, and never replaced.
//
// Input: the packet socket's payload (the Ethernet header already taken off). Our address is
// 198.18.16.1.
#include <algorithm>
#include <vector>

#include "base/ByteOrder.h"
#include "fuzz/FuzzSupport.h"
#include "net/wire/ArpAnswers.h"
#include "net/wire/ArpPacket.h"

namespace {

using vantrel::fuzz::Require;
constexpr vantrel::Ipv4Address kOurAddress = vantrel::Ipv4Address::FromOctets(198, 18, 16, 1);
constexpr vantrel::MacAddress kOurMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the payload's size, so that AddressSanitizer sees any read past its end.
  const std::vector<std::uint8_t> payload(data, data + size);
  const auto reply = vantrel::ParseArpReply(payload, kOurAddress);
  if (!reply) return 0;
  Require(payload.size() >= vantrel::kArpPacketSize, "a reply is a whole ARP packet");
  Require(vantrel::ReadBigEndian16(payload, 0) == 1 && vantrel::ReadBigEndian16(payload, 2) == 0x0800 &&
              payload[4] == 6 && payload[5] == 4,
          "a reply is ARP for IPv4 over Ethernet");
  Require(vantrel::ReadBigEndian16(payload, 6) == 2, "a reply is a reply, not a request");
  Require(vantrel::ReadBigEndian32(payload, 24) == kOurAddress.Value(), "a reply is addressed to us");
  Require(reply->sender.Value() == vantrel::ReadBigEndian32(payload, 14), "the sender is the one the reply names");
  Require(std::equal(reply->mac.begin(), reply->mac.end(), payload.begin() + 8), "the MAC is the one the reply names");
  // Only a neighbour's own MAC is ever kept from it, and only the first.
  vantrel::ArpAnswers answers;
  const auto first = vantrel::TakeArpAnswer(answers, reply->mac, kOurMac);
  Require((first == vantrel::ArpTake::Answered) == answers.kept.has_value(), "an answer is kept or reported");
  if (answers.kept) {
    Require(vantrel::IsUnicastMac(*answers.kept) && *answers.kept != kOurMac, "a kept MAC is a neighbour's own");
    vantrel::MacAddress other = *answers.kept;  // another neighbour's MAC: unicast, not ours
    other[5] ^= 0x02;
    if (!vantrel::IsUnicastMac(other) || other == kOurMac) other[4] ^= 0x04;
    Require(vantrel::TakeArpAnswer(answers, other, kOurMac) == vantrel::ArpTake::Conflict && answers.kept == reply->mac,
            "a later answer never replaces the first");
  }
  return 0;
}
