/*
 * Checks the bytes of an echo request and the two parsers that read such bytes back, one for
 * replies and one for the part of a request quoted in an ICMP error. Replies are made from a built
 * request by changing its type and renewing the checksum, so building and parsing are tested
 * against each other. The checksum function is first tested on fixed words, since the later tests
 * use it to make and to judge packets.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "net/wire/EchoPacket.h"

namespace vantrel {
namespace {

constexpr Ipv4Address kHost = Ipv4Address::FromOctets(198, 18, 0, 5);

EchoData CountingData() {
  EchoData data{};
  // The factor 7 is odd, so all the data bytes differ even after wrapping at 256 (1, 8, 15 and so
  // on), and a byte copied to the wrong place shows up.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return data;
}

TEST(EchoPacket, ChecksumOfKnownBytes) {
  // RFC 1071's example words 0001 f203 f4f5 f6f7 sum to ddf2; the checksum is its complement.
  const std::array<std::uint8_t, 8> words{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  EXPECT_EQ(InternetChecksum(words), 0x220D);
  const std::array<std::uint8_t, 3> odd{0x01, 0x02, 0x03};  // last byte padded with zero
  // The padded words add up to 0x0402, so the checksum is 0xFBFD. The cast drops the upper bits
  // that ~ sets in the int.
  EXPECT_EQ(InternetChecksum(odd), static_cast<std::uint16_t>(~(0x0102 + 0x0300)));
}

TEST(EchoPacket, RequestLayout) {
  const EchoData data = CountingData();
  const EchoPacket packet = BuildEchoRequest(0x1234, 0xBEEF, data);
  EXPECT_EQ(packet.size(), 64u);
  EXPECT_EQ(packet[0], 8);
  EXPECT_EQ(packet[1], 0);
  EXPECT_EQ(packet[4], 0x12);
  EXPECT_EQ(packet[5], 0x34);
  EXPECT_EQ(packet[6], 0xBE);
  EXPECT_EQ(packet[7], 0xEF);
  for (std::size_t i = 8; i < packet.size(); ++i) EXPECT_EQ(packet[i], data[i - 8]) << i;
  // Summing over a message that already contains its right checksum gives 0, which is how a
  // receiver verifies it.
  EXPECT_EQ(InternetChecksum(packet), 0);
}

TEST(EchoPacket, ReplyCarriesEverythingItEchoes) {
  EchoPacket reply = BuildEchoRequest(0x1234, 0xBEEF, CountingData());
  reply[0] = kIcmpEchoReply;
  reply[2] = reply[3] = 0;
  const std::uint16_t sum = InternetChecksum(reply);
  reply[2] = static_cast<std::uint8_t>(sum >> 8);
  reply[3] = static_cast<std::uint8_t>(sum & 0xFF);
  const auto parsed = ParseEchoReply(reply, false, kHost);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->source, kHost);
  EXPECT_EQ(parsed->identifier, 0x1234);
  EXPECT_EQ(parsed->sequence, 0xBEEF);
  EXPECT_EQ(parsed->data, CountingData());

  std::vector<std::uint8_t> longer(reply.begin(), reply.end());
  longer.insert(longer.end(), {0, 0});  // two zero bytes leave the checksum as it is
  EXPECT_FALSE(ParseEchoReply(longer, false, kHost)) << "not the size of our requests";
  EXPECT_FALSE(ParseEchoReply(std::span(reply).first(kEchoPacketSize - 2), false, kHost));
}

TEST(EchoPacket, QuotedEchoIsTheStartOfARequest) {
  const EchoPacket request = BuildEchoRequest(0x1234, 7, CountingData());
  const auto quoted = ParseQuotedEcho(std::span(request).first(kIcmpHeaderSize), kHost);
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->destination, kHost);
  EXPECT_TRUE(std::equal(quoted->header.begin(), quoted->header.end(), request.begin()));
  EchoPacket reply = request;
  reply[0] = kIcmpEchoReply;
  EXPECT_FALSE(ParseQuotedEcho(reply, kHost)) << "not a request of ours";
  EXPECT_FALSE(ParseQuotedEcho({}, kHost)) << "a local error quotes nothing";
  EXPECT_FALSE(ParseQuotedEcho(std::span(request).first(kIcmpHeaderSize - 1), kHost)) << "cut short";
}

}  // namespace
}  // namespace vantrel
