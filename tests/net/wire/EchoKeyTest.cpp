// Keyed echoes: only a reply or an error carrying exactly what was sent to that very address
// counts, and nothing seen of the echoes to one address tells those to another.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/wire/EchoKey.h"

namespace vantrel {
namespace {

constexpr Ipv4Address kHost = Ipv4Address::FromOctets(198, 18, 0, 5);
constexpr Ipv4Address kOther = Ipv4Address::FromOctets(198, 18, 0, 6);
constexpr std::uint16_t kId = 0x1234;

// The secret is one repeated byte, so each call with the same fill gives an equal key. The test
// body can therefore check with a fresh TestKey() what was built with kKey, while TestKey(0x5B)
// serves as a key that must not match.
EchoKey TestKey(std::uint8_t fill = 0x5A) {
  EchoKey::Secret secret;
  secret.fill(fill);
  return EchoKey(secret);
}

// An ICMP message of `type` with the keyed sequence and data of echo `attempt` to `address`.
std::vector<std::uint8_t> IcmpMessage(const EchoKey& key, std::uint8_t type, std::uint16_t id, Ipv4Address address,
                                      int attempt) {
  EchoPacket packet = key.Request(id, address, attempt);
  // Request() has already filled in a checksum for its own type, so changing the type makes it
  // stale. The checksum field has to be zero while the new sum is taken, because the sum covers
  // the whole message including that field.
  packet[0] = type;
  packet[2] = packet[3] = 0;
  const std::uint16_t sum = InternetChecksum(packet);
  packet[2] = static_cast<std::uint8_t>(sum >> 8);
  packet[3] = static_cast<std::uint8_t>(sum & 0xFF);
  return {packet.begin(), packet.end()};
}

// Replaces the sequence number, fixing the checksum.
std::vector<std::uint8_t> WithSequence(std::vector<std::uint8_t> message, std::uint16_t sequence) {
  // Bytes 6 and 7 hold the sequence with its high byte first. With the sum made good again, a case
  // that expects a refusal can't get it from a mere checksum error.
  message[6] = static_cast<std::uint8_t>(sequence >> 8);
  message[7] = static_cast<std::uint8_t>(sequence & 0xFF);
  message[2] = message[3] = 0;
  const std::uint16_t sum = InternetChecksum(message);
  message[2] = static_cast<std::uint8_t>(sum >> 8);
  message[3] = static_cast<std::uint8_t>(sum & 0xFF);
  return message;
}

// A raw socket's view: 20-byte IPv4 header in front of the ICMP message.
std::vector<std::uint8_t> WithIpHeader(const std::vector<std::uint8_t>& icmp, Ipv4Address source,
                                       std::uint16_t fragment = 0) {
  std::vector<std::uint8_t> bytes(20 + icmp.size(), 0);
  std::copy(icmp.begin(), icmp.end(), bytes.begin() + 20);
  // 0x45 means IP version 4 with a header of five 32-bit words, the 20 bytes reserved above. Byte
  // 8 is the time to live and byte 9 the protocol, where 1 is ICMP. Total length and header
  // checksum stay zero, so the raw cases that expect a match rely on the parser not minding that.
  bytes[0] = 0x45;
  bytes[6] = static_cast<std::uint8_t>(fragment >> 8);
  bytes[7] = static_cast<std::uint8_t>(fragment & 0xFF);
  bytes[8] = 64;
  bytes[9] = 1;
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(source.Octet(i + 1));
  return bytes;
}

std::vector<std::uint8_t> Corrupted(std::vector<std::uint8_t> bytes) {
  // Flips one bit in the last byte, which is echo data here, and leaves the checksum alone so that
  // the two disagree. The argument must not be empty.
  bytes.back() ^= 0x01;
  return bytes;
}

struct ReplyCase {
  std::string name;
  std::vector<std::uint8_t> bytes;
  bool withIpHeader;
  // What the caller of the parser names as the sender. With an IP header the source in the header
  // decides instead, as raw_source_from_header shows by passing a default address and still
  // expecting a match.
  Ipv4Address sender;
  int attempts;                 // echoes sent to each address
  std::optional<int> expected;  // the echo to kHost the reply answers
};

class ReplyMatching : public testing::TestWithParam<ReplyCase> {};

// A message can fail in ParseEchoReply or in AttemptAnswered, and both leave `matched` empty. A
// case with nullopt therefore says that the message must not count, not which of the two steps
// turns it down.
TEST_P(ReplyMatching, OnlyOurReplyFromThatAddressCounts) {
  const ReplyCase& c = GetParam();
  std::optional<int> matched;
  if (auto reply = ParseEchoReply(c.bytes, c.withIpHeader, c.sender)) {
    matched = TestKey().AttemptAnswered(*reply, kId, c.attempts);
    if (matched) {
      EXPECT_EQ(reply->source, kHost);
    }
  }
  EXPECT_EQ(matched, c.expected);
}

const EchoKey kKey = TestKey();

// The data of an echo to kHost with the sequence of another: what a host that saw one echo and
// guesses at the others would send.
std::vector<std::uint8_t> GuessedSequence(int dataOf, int sequenceOf) {
  // GuessedSequence(0, 1) joins the data of echo 0 to the sequence of echo 1. Its cases pass 3
  // attempts, so both echoes were sent and only the pairing is wrong.
  return WithSequence(IcmpMessage(kKey, 0, kId, kHost, dataOf), kKey.For(kHost, sequenceOf).sequence);
}

// The old fixed payload: 56 bytes of 0xAA with the right sequence.
std::vector<std::uint8_t> FixedData() {
  EchoData data;
  data.fill(0xAA);
  const EchoPacket request = BuildEchoRequest(kId, kKey.For(kHost, 0).sequence, data);
  std::vector<std::uint8_t> message(request.begin(), request.end());
  message[0] = 0;
  // The sequence is already the right one. The call is made for the checksum, which went stale
  // when the type changed from request to reply on the line before.
  return WithSequence(message, kKey.For(kHost, 0).sequence);
}

// Cases differ from a good reply in one respect where they can, so that a refusal points at its
// cause. Attempts count from 0: echo 2 matches when 3 were sent and not when 2 were. The fragment
// value 0x2000 sets the more-fragments flag at offset 0. In datagram_short the four bytes sum to
// 0xFFFF, a valid checksum, so its length has to rule it out. The case names become part of the
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyMatching,
    testing::Values(
        ReplyCase{"raw_reply", WithIpHeader(IcmpMessage(kKey, 0, kId, kHost, 0), kHost), true, kHost, 1, 0},
        ReplyCase{"raw_source_from_header", WithIpHeader(IcmpMessage(kKey, 0, kId, kHost, 0), kHost), true,
                  Ipv4Address(), 1, 0},
        ReplyCase{"raw_retry", WithIpHeader(IcmpMessage(kKey, 0, kId, kHost, 2), kHost), true, kHost, 3, 2},
        ReplyCase{"raw_attempt_not_sent", WithIpHeader(IcmpMessage(kKey, 0, kId, kHost, 2), kHost), true, kHost, 2,
                  std::nullopt},
        ReplyCase{"raw_wrong_source", WithIpHeader(IcmpMessage(kKey, 0, kId, kHost, 0), kOther), true, kOther, 1,
                  std::nullopt},
        ReplyCase{"raw_wrong_identifier", WithIpHeader(IcmpMessage(kKey, 0, kId + 1, kHost, 0), kHost), true, kHost, 1,
                  std::nullopt},
        ReplyCase{"raw_wrong_sequence", WithIpHeader(GuessedSequence(0, 1), kHost), true, kHost, 3, std::nullopt},
        ReplyCase{"raw_data_of_another_address",
                  WithIpHeader(WithSequence(IcmpMessage(kKey, 0, kId, kOther, 0), kKey.For(kHost, 0).sequence), kHost),
                  true, kHost, 1, std::nullopt},
        ReplyCase{"raw_fixed_data", WithIpHeader(FixedData(), kHost), true, kHost, 1, std::nullopt},
        ReplyCase{"raw_another_key", WithIpHeader(IcmpMessage(TestKey(0x5B), 0, kId, kHost, 0), kHost), true, kHost, 3,
                  std::nullopt},
        ReplyCase{"raw_destination_unreachable", WithIpHeader(IcmpMessage(kKey, 3, kId, kHost, 0), kHost), true, kHost,
                  1, std::nullopt},
        ReplyCase{"raw_our_own_request", WithIpHeader(IcmpMessage(kKey, 8, kId, kHost, 0), kHost), true, kHost, 1,
                  std::nullopt},
        ReplyCase{"raw_bad_checksum", Corrupted(WithIpHeader(IcmpMessage(kKey, 0, kId, kHost, 0), kHost)), true, kHost,
                  1, std::nullopt},
        ReplyCase{"raw_fragment", WithIpHeader(IcmpMessage(kKey, 0, kId, kHost, 0), kHost, 0x2000), true, kHost, 1,
                  std::nullopt},
        ReplyCase{"raw_truncated_header", std::vector<std::uint8_t>(12, 0x45), true, kHost, 1, std::nullopt},
        ReplyCase{"datagram_reply", IcmpMessage(kKey, 0, kId, kHost, 0), false, kHost, 1, 0},
        ReplyCase{"datagram_wrong_source", IcmpMessage(kKey, 0, kId, kHost, 0), false, kOther, 1, std::nullopt},
        ReplyCase{"datagram_wrong_sequence", GuessedSequence(1, 0), false, kHost, 3, std::nullopt},
        ReplyCase{"datagram_short", std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF}, false, kHost, 1, std::nullopt}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST(EchoKey, AnErrorCountsOnlyWhenItQuotesExactlyTheEchoSentToItsDestination) {
  const EchoPacket sent = kKey.Request(kId, kHost, 1);
  // Only the 8-byte ICMP header is quoted, so the echo data can't be compared directly; the
  // checksum inside the header speaks for it. The result is dereferenced unchecked, so each packet
  // passed here must still begin as an echo request.
  const auto quoted = [](const EchoPacket& packet, Ipv4Address destination) {
    return *ParseQuotedEcho(std::span(packet).first(kIcmpHeaderSize), destination);
  };
  EXPECT_EQ(kKey.AttemptQuoted(quoted(sent, kHost), kId, 3), 1);
  EXPECT_EQ(kKey.AttemptQuoted(quoted(sent, kHost), kId, 1), std::nullopt) << "beyond the echoes sent";
  EXPECT_EQ(kKey.AttemptQuoted(quoted(sent, kHost), kId + 1, 3), std::nullopt) << "another identifier";
  EXPECT_EQ(kKey.AttemptQuoted(quoted(sent, kOther), kId, 3), std::nullopt) << "the header of kHost's echo";
  EchoPacket otherChecksum = sent;
  otherChecksum[3] ^= 0x01;
  EXPECT_EQ(kKey.AttemptQuoted(quoted(otherChecksum, kHost), kId, 3), std::nullopt) << "checksum of other data";
  // The header of kOther's echo with kHost's sequence: the checksum gives it away.
  EchoPacket relabelled = kKey.Request(kId, kOther, 1);
  relabelled[6] = sent[6];
  relabelled[7] = sent[7];
  EXPECT_EQ(kKey.AttemptQuoted(quoted(relabelled, kHost), kId, 3), std::nullopt);
}

TEST(EchoKey, EveryEchoToAnAddressIsItsOwnAndItsReplyNamesIt) {
  // Four addresses with four attempts each give 16 pairs. A set drops duplicates, so two echoes
  // with the same sequence and data would leave fewer than the 16 expected below.
  std::set<std::pair<std::uint16_t, EchoData>> echoes;
  for (const std::uint32_t offset : {0u, 1u, 40503u, 65535u}) {
    const Ipv4Address address(0xC6120000 + offset);
    for (int attempt = 0; attempt < 4; ++attempt) {
      SCOPED_TRACE(testing::Message() << address.ToString() << " attempt " << attempt);
      const KeyedEcho echo = kKey.For(address, attempt);
      EXPECT_EQ(kKey.For(address, attempt), echo) << "the same echo every time";
      echoes.emplace(echo.sequence, echo.data);
      const EchoReply reply{address, kId, echo.sequence, echo.data};
      EXPECT_EQ(kKey.AttemptAnswered(reply, kId, 4), attempt);
      // With `attempt` echoes sent, the highest valid number is attempt - 1, so the reply lies
      // just past the end. For attempt 0 this also covers the case where nothing was sent.
      EXPECT_EQ(kKey.AttemptAnswered(reply, kId, attempt), std::nullopt) << "beyond the echoes sent";
    }
  }
  EXPECT_EQ(echoes.size(), 16u);
  EXPECT_NE(TestKey(1).For(kHost, 0), TestKey(2).For(kHost, 0)) << "another secret, other echoes";
}

// The secrets themselves are not compared; two drawn keys must give different echoes for the same
// address and attempt.
TEST(EchoKey, FreshSecretsDiffer) { EXPECT_NE(EchoKey::Draw().For(kHost, 0), EchoKey::Draw().For(kHost, 0)); }

}  // namespace
}  // namespace vantrel
