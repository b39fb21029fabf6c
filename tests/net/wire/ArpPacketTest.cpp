/*
 * Pins the bytes of an ARP request, then checks which received bytes count as a reply to our
 * address. The replies under test come from the same request builder with single bytes changed, so
 * the parser cases build on the layout that the first test fixes byte by byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "net/wire/ArpPacket.h"

namespace vantrel {
namespace {

constexpr MacAddress kOurMac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr Ipv4Address kOurs = Ipv4Address::FromOctets(198, 18, 16, 1);
constexpr Ipv4Address kHost = Ipv4Address::FromOctets(198, 18, 16, 5);

TEST(ArpPacket, RequestLayout) {
  const ArpPacket packet = BuildArpRequest(kOurMac, kOurs, kHost);
  const std::vector<std::uint8_t> expected{0x00, 0x01, 0x08, 0x00, 6,    4,    0x00, 0x01,  // Ethernet, IPv4, request
                                           0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 198,  18,   16, 1,   // sender
                                           0,    0,    0,    0,    0,    0,    198,  18,   16, 5};  // target
  EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.end()), expected);
}

constexpr MacAddress kHostMac{0x0A, 0, 0, 0, 0, 1};

// A reply from `sender` to `target`, made by turning a request around.
std::vector<std::uint8_t> Reply(Ipv4Address sender, Ipv4Address target, std::uint8_t operation = 2) {
  // The answering host is the sender of a reply, so its MAC and address go in the sender fields.
  // The target MAC stays zero as in a request, and the parser has to accept that.
  ArpPacket packet = BuildArpRequest(kHostMac, sender, target);
  // Low byte of the 16-bit operation; the high byte is already 0. 2 is a reply, 1 a request.
  packet[7] = operation;
  return {packet.begin(), packet.end()};
}

TEST(ArpPacket, OnlyRepliesToUsNameAPresentAddressAndItsMac) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<ArpReply> expected;
  };
  std::vector<std::uint8_t> notIpv4 = Reply(kHost, kOurs);
  // Turns the protocol type from 0x0800 into 0x0806, which is not IPv4.
  notIpv4[3] = 0x06;
  std::vector<std::uint8_t> longMac = Reply(kHost, kOurs);
  // The hardware address length, 6 for Ethernet; any other value would move the fields behind it.
  longMac[4] = 8;
  const Case cases[] = {
      {"reply_to_us", Reply(kHost, kOurs), ArpReply{kHost, kHostMac}},
      {"reply_with_ethernet_padding",
       [] {
         auto b = Reply(kHost, kOurs);
         // Ethernet pads short payloads to 46 bytes, so 18 zero bytes follow the 28 of the packet
         // and must not spoil the match.
         b.resize(46, 0);
         return b;
       }(),
       ArpReply{kHost, kHostMac}},
      {"reply_to_someone_else", Reply(kHost, Ipv4Address(kOurs.Value() + 1)), std::nullopt},
      {"request_not_reply", Reply(kHost, kOurs, 1), std::nullopt},
      {"other_protocol", notIpv4, std::nullopt},
      {"other_hardware_size", longMac, std::nullopt},
      {"truncated", std::vector<std::uint8_t>(27, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseArpReply(c.bytes, kOurs), c.expected);
  }
}

}  // namespace
}  // namespace vantrel
