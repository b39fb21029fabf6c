/*
 * Checks the IPv4 header put in front of an ICMP echo request, and the supply of identification
 * numbers for such headers. One test pins the header byte by byte; the others lean on a property
 * of the Internet checksum, that summing data which already contains its correct checksum gives 0.
 * The echo itself has to come through untouched behind the header.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "net/wire/EchoDatagram.h"
#include "net/wire/EchoKey.h"

namespace vantrel {
namespace {

constexpr Ipv4Address kOurs = Ipv4Address::FromOctets(198, 18, 16, 1);
constexpr Ipv4Address kHost = Ipv4Address::FromOctets(198, 18, 16, 5);

EchoPacket KeyedRequest() {
  const EchoKey key(EchoKey::Secret{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  return key.Request(0x4242, kHost, 2);
}

TEST(EchoDatagram, HeaderFieldsAndChecksum) {
  const EchoDatagram datagram = BuildEchoDatagram(kOurs, kHost, 0x1234, KeyedRequest());
  // Words 4507 0054 1234 4000 8001 .... c612 1001 c612 1005 sum to 2c3ba, folded c3bc; the
  // checksum is its complement.
  const std::vector<std::uint8_t> expected{0x45, 0x07, 0x00, 84,    // version 4, 5 words, TOS 7, total length 84
                                           0x12, 0x34, 0x40, 0x00,  // identification, don't-fragment, offset 0
                                           128,  1,    0x3C, 0x43,  // TTL 128, ICMP, header checksum
                                           198,  18,   16,   1,     // source
                                           198,  18,   16,   5};    // destination
  EXPECT_EQ(std::vector<std::uint8_t>(datagram.begin(), datagram.begin() + kIpv4HeaderSize), expected);
  // With the stored checksum included, the folded sum is c3bc + 3c43 = ffff, whose complement is
  // 0.
  EXPECT_EQ(InternetChecksum(std::span(datagram).first(kIpv4HeaderSize)), 0);
}

TEST(EchoDatagram, CarriesTheKeyedEchoUnchanged) {
  const EchoPacket echo = KeyedRequest();
  const EchoDatagram datagram = BuildEchoDatagram(kOurs, kHost, 7, echo);
  // The total length of 84 in the header test is this sum: 20 bytes of header and 64 of echo.
  ASSERT_EQ(datagram.size(), kIpv4HeaderSize + echo.size());
  EXPECT_TRUE(std::equal(echo.begin(), echo.end(), datagram.begin() + kIpv4HeaderSize));
  // The ICMP checksum covers only the ICMP message, not the addresses in front of it, so the one
  // the echo came with still holds.
  EXPECT_EQ(InternetChecksum(std::span(datagram).subspan(kIpv4HeaderSize)), 0);
}

TEST(EchoDatagram, ChecksumFollowsEveryField) {
  struct Case {
    const char* name;
    Ipv4Address source;
    Ipv4Address destination;
    std::uint16_t identification;
  };
  // Identifications at both ends of the 16-bit range and addresses with high octets vary the
  // carries that the checksum has to fold back in.
  const Case cases[] = {
      {"all_ones_identification", kOurs, kHost, 0xFFFF},
      {"zero_identification", kOurs, kHost, 0},
      {"other_source", Ipv4Address::FromOctets(198, 19, 255, 254), kHost, 99},
      {"other_destination", kOurs, Ipv4Address::FromOctets(198, 18, 31, 254), 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EchoDatagram datagram = BuildEchoDatagram(c.source, c.destination, c.identification, KeyedRequest());
    EXPECT_EQ(InternetChecksum(std::span(datagram).first(kIpv4HeaderSize)), 0);
    // The identification is stored high byte first: 99 becomes the bytes 0 and 99.
    EXPECT_EQ(datagram[4] << 8 | datagram[5], c.identification);
    EXPECT_EQ(Ipv4Address::FromOctets(datagram[12], datagram[13], datagram[14], datagram[15]), c.source);
    EXPECT_EQ(Ipv4Address::FromOctets(datagram[16], datagram[17], datagram[18], datagram[19]), c.destination);
  }
}

// 65536 calls without a repeat use up all 16-bit values, 0 included. The order and the starting
// value are left open.
TEST(EchoDatagram, IdentificationsDoNotRepeatWithinTheirRange) {
  Ipv4Identifications identifications;
  std::vector<bool> seen(65536, false);
  for (int i = 0; i < 65536; ++i) {
    const std::uint16_t next = identifications.Next();
    // Ends the test at the first repeat and shows the index of that call.
    ASSERT_FALSE(seen[next]) << i;
    seen[next] = true;
  }
}

}  // namespace
}  // namespace vantrel
