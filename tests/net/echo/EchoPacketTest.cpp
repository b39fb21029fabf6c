/*
 * Checks how echo packets are built, parsed and matched back to the address that was asked, on
 * bytes made up in memory and without a socket. IcmpMessage turns a built request into the ICMP
 * type a case needs, and WithIpHeader puts an IPv4 header in front of it. The parsers turn such
 * bytes into a reply or a quoted echo, and the matchers look up its index and attempt in an
 * address list. The short lists hold kOther on both sides of kHost, so a right match must name
 * index 1.
 */
#include "net/echo/EchoPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vantrel {
namespace {

constexpr Ipv4Address kHost = Ipv4Address::FromOctets(198, 18, 0, 5);
constexpr Ipv4Address kOther = Ipv4Address::FromOctets(198, 18, 0, 6);
constexpr std::uint16_t kId = 0x1234;

std::vector<std::uint8_t> IcmpMessage(std::uint8_t type, std::uint16_t id, std::uint16_t seq) {
  EchoPacket packet = BuildEchoRequest(id, seq);
  packet[0] = type;
  // The request came with a checksum for type 8. The field must be zero while the new sum is
  // taken, or the old value would be summed into it.
  packet[2] = packet[3] = 0;
  const std::uint16_t sum = InternetChecksum(packet);
  packet[2] = static_cast<std::uint8_t>(sum >> 8);
  packet[3] = static_cast<std::uint8_t>(sum & 0xFF);
  return {packet.begin(), packet.end()};
}

// A raw socket's view: 20-byte IPv4 header in front of the ICMP message.
std::vector<std::uint8_t> WithIpHeader(const std::vector<std::uint8_t>& icmp, Ipv4Address source,
                                       std::uint16_t fragment = 0) {
  // Total length, header checksum and destination stay zero, and "raw_reply" still has to match,
  // so the parser must not depend on them.
  std::vector<std::uint8_t> bytes(20 + icmp.size(), 0);
  std::copy(icmp.begin(), icmp.end(), bytes.begin() + 20);
  // Version 4 and a header of five 32-bit words: 5 * 4 = 20 bytes, which is where the ICMP message
  // was copied to.
  bytes[0] = 0x45;
  // Flags and fragment offset share these two bytes. 0x2000 is the "more fragments" flag alone and
  // gives 0x20, 0x00.
  bytes[6] = static_cast<std::uint8_t>(fragment >> 8);
  bytes[7] = static_cast<std::uint8_t>(fragment & 0xFF);
  bytes[8] = 64;
  bytes[9] = 1;
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(source.Octet(i + 1));
  return bytes;
}

TEST(EchoPacket, ChecksumOfKnownBytes) {
  // RFC 1071's example words 0001 f203 f4f5 f6f7 sum to ddf2; the checksum is its complement.
  const std::array<std::uint8_t, 8> words{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  // The plain sum is 0x2DDF0; folding the carry back in gives 0xDDF0 + 2 = 0xDDF2.
  EXPECT_EQ(InternetChecksum(words), 0x220D);
  const std::array<std::uint8_t, 3> odd{0x01, 0x02, 0x03};  // last byte padded with zero
  // 0x0102 + 0x0300 = 0x0402, so 0xFBFD is expected. The cast drops the upper bits that ~ sets in
  // an int; without it the values would differ.
  EXPECT_EQ(InternetChecksum(odd), static_cast<std::uint16_t>(~(0x0102 + 0x0300)));
}

TEST(EchoPacket, RequestLayout) {
  EchoPacket packet = BuildEchoRequest(kId, 0xBEEF);
  EXPECT_EQ(packet.size(), 64u);
  EXPECT_EQ(packet[0], 8);
  EXPECT_EQ(packet[1], 0);
  EXPECT_EQ(packet[4], 0x12);
  EXPECT_EQ(packet[5], 0x34);
  EXPECT_EQ(packet[6], 0xBE);
  EXPECT_EQ(packet[7], 0xEF);
  for (std::size_t i = 8; i < packet.size(); ++i) EXPECT_EQ(packet[i], 0xAA) << i;
  // Summing a message together with its own correct checksum gives 0. The same check after
  // SetEchoSequence shows that changing the sequence also renews the checksum.
  EXPECT_EQ(InternetChecksum(packet), 0);
  SetEchoSequence(packet, 7);
  EXPECT_EQ(packet[6], 0);
  EXPECT_EQ(packet[7], 7);
  EXPECT_EQ(InternetChecksum(packet), 0);
}

// `sender` is the address handed to the parser beside the bytes. With an IP header the source in
// the header counts instead, as "raw_source_from_header" shows with an empty sender. The datagram
// cases leave the identifier unchecked, because the kernel puts its own into echoes sent on such a
// socket.
struct ReplyCase {
  std::string name;
  std::vector<std::uint8_t> bytes;
  bool withIpHeader;
  Ipv4Address sender;
  bool checkIdentifier;
  std::optional<std::size_t> expected;  // index matched among {kOther, kHost, kOther}, first echo
};

class ReplyMatching : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyMatching, OnlyOurReplyFromThatAddressCounts) {
  const ReplyCase& c = GetParam();
  const std::array<Ipv4Address, 3> addresses{kOther, kHost, kOther};
  std::optional<EchoMatch> matched;
  // A message the parser turns down leaves `matched` empty, so a case expecting nothing passes
  // whether parsing or matching refused it. One echo per address counts as sent, so sequence 1 can
  // only be the first echo to index 1, kHost.
  if (auto reply = ParseEchoReply(c.bytes, c.withIpHeader, c.sender))
    matched = MatchReply(*reply, addresses, c.checkIdentifier ? std::optional<std::uint16_t>(kId) : std::nullopt, 1);
  EXPECT_EQ(matched, c.expected ? std::optional<EchoMatch>(EchoMatch{*c.expected, 0}) : std::nullopt);
}

// Flips one bit of the last data byte after the checksum was set, so the sum no longer fits.
std::vector<std::uint8_t> Corrupted(std::vector<std::uint8_t> bytes) {
  bytes.back() ^= 0x01;
  return bytes;
}

// Most refused cases differ from a matching one in a single point. In "raw_wrong_sequence",
// sequence 2 belongs to index 2, which is kOther, while the reply comes from kHost. The four bytes
// of "datagram_short" sum to 0xFFFF and so pass as a checksum; their length has to rule them out.
// The names become parts of test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyMatching,
    testing::Values(
        ReplyCase{"raw_reply", WithIpHeader(IcmpMessage(0, kId, 1), kHost), true, kHost, true, 1},
        ReplyCase{"raw_source_from_header", WithIpHeader(IcmpMessage(0, kId, 1), kHost), true, Ipv4Address(), true,
                  1},
        ReplyCase{"raw_wrong_source", WithIpHeader(IcmpMessage(0, kId, 1), kOther), true, kOther, true, std::nullopt},
        ReplyCase{"raw_wrong_identifier", WithIpHeader(IcmpMessage(0, kId + 1, 1), kHost), true, kHost, true,
                  std::nullopt},
        ReplyCase{"raw_wrong_sequence", WithIpHeader(IcmpMessage(0, kId, 2), kHost), true, kHost, true, std::nullopt},
        ReplyCase{"raw_sequence_beyond_list", WithIpHeader(IcmpMessage(0, kId, 3), kHost), true, kHost, true,
                  std::nullopt},
        ReplyCase{"raw_destination_unreachable", WithIpHeader(IcmpMessage(3, kId, 1), kHost), true, kHost, true,
                  std::nullopt},
        ReplyCase{"raw_our_own_request", WithIpHeader(IcmpMessage(8, kId, 1), kHost), true, kHost, true,
                  std::nullopt},
        ReplyCase{"raw_bad_checksum", Corrupted(WithIpHeader(IcmpMessage(0, kId, 1), kHost)), true, kHost, true,
                  std::nullopt},
        ReplyCase{"raw_fragment", WithIpHeader(IcmpMessage(0, kId, 1), kHost, 0x2000), true, kHost, true,
                  std::nullopt},
        ReplyCase{"raw_truncated_header", std::vector<std::uint8_t>(12, 0x45), true, kHost, true, std::nullopt},
        ReplyCase{"datagram_reply", IcmpMessage(0, 999, 1), false, kHost, false, 1},
        ReplyCase{"datagram_wrong_source", IcmpMessage(0, 999, 1), false, kOther, false, std::nullopt},
        ReplyCase{"datagram_wrong_sequence", IcmpMessage(0, 999, 0), false, kHost, false, std::nullopt},
        ReplyCase{"datagram_short", std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF}, false, kHost, false,
                  std::nullopt}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST(EchoPacket, QuotedEchoNamesTheAddressItWasSentTo) {
  const std::array<Ipv4Address, 3> addresses{kOther, kHost, kOther};
  const auto quoted = IcmpMessage(8, kId, 1);
  const auto echo = ParseQuotedEcho(quoted, kHost);
  ASSERT_TRUE(echo);
  EXPECT_EQ(MatchQuotedEcho(*echo, addresses, kId, 3), (EchoMatch{1, 0}));
  EXPECT_EQ(MatchQuotedEcho(*echo, addresses, kId + 1, 3), std::nullopt);
  // Sequence 1 belongs to index 1, but the quoted echo went to kOther, so the two disagree and
  // nothing matches.
  EXPECT_EQ(MatchQuotedEcho(*ParseQuotedEcho(quoted, kOther), addresses, kId, 3), std::nullopt);
  EXPECT_FALSE(ParseQuotedEcho(IcmpMessage(0, kId, 1), kHost));  // not a request of ours
  EXPECT_FALSE(ParseQuotedEcho({}, kHost));                      // a local error quotes nothing
}

TEST(EchoPacket, EveryEchoToAnAddressHasItsOwnSequenceAndItsReplyNamesIt) {
  // A whole /16: index and attempt come back from the sequence and the reply's source alone.
  std::vector<Ipv4Address> addresses;
  for (std::uint32_t i = 0; i < 65536; ++i) addresses.emplace_back(0xC6120000 + i);
  for (const std::size_t index : {std::size_t{0}, std::size_t{1}, std::size_t{40503}, std::size_t{65535}}) {
    std::set<std::uint16_t> sequences;
    for (int attempt = 0; attempt < 4; ++attempt) {
      SCOPED_TRACE(testing::Message() << index << " attempt " << attempt);
      const std::uint16_t sequence = EchoSequence(index, attempt);
      sequences.insert(sequence);
      const EchoReply reply{addresses[index], kId, sequence};
      EXPECT_EQ(MatchReply(reply, addresses, kId, 4), (EchoMatch{index, attempt}));
      // The last argument is how many echoes each address was sent. With 2 sent, attempts 0 and 1
      // can match and attempt 2 cannot.
      EXPECT_EQ(MatchReply(reply, addresses, kId, attempt), std::nullopt) << "beyond the echoes sent";
    }
    EXPECT_EQ(sequences.size(), 4u);
  }
  EXPECT_EQ(EchoSequence(7, 0), 7) << "a first echo's sequence is its index";
}

}  // namespace
}  // namespace vantrel
