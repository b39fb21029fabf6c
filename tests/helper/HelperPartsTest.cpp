// The helper's own rules, with made-up times and links: its pace, its bounded memory of the
// probes it sent, the addresses it never probes, where it may ask ARP, and which ARP replies
// teach it a neighbour's MAC.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "helper/OnLinkNets.h"
#include "helper/ProbeService.h"

namespace vantrel::helper {
namespace {

using std::chrono::milliseconds;

const Clock::time_point kStart{};

TEST(HelperPace, ABurstOfTwoMillisecondsThenOneSendPerInterval) {
  PaceSchedule pace = HelperPace(1000, kStart);  // 1 ms apart; a burst is 2 ms worth
  int atOnce = 0;
  while (pace.Take(kStart)) ++atOnce;
  EXPECT_EQ(atOnce, 3);
  EXPECT_EQ(pace.NextSlot(kStart), kStart + milliseconds(1));
  EXPECT_FALSE(pace.Take(kStart + std::chrono::microseconds(999)));
  EXPECT_TRUE(pace.Take(kStart + milliseconds(1)));
  EXPECT_FALSE(pace.Take(kStart + milliseconds(1)));
}

TEST(HelperPace, NeverMoreThanTheRateOverASecondHoweverItIsAsked) {
  for (const int rate : {kHelperArpRate, kHelperEchoRate}) {
    SCOPED_TRACE(rate);
    PaceSchedule pace = HelperPace(rate, kStart);
    int sent = 0;
    // Asked every 10 µs for a second.
    for (auto now = kStart; now < kStart + std::chrono::seconds(1); now += std::chrono::microseconds(10))
      while (pace.Take(now)) ++sent;
    EXPECT_LE(sent, rate + rate / 500 + 1) << "at most one burst above the rate";
    EXPECT_GE(sent, rate - 1);
  }
}

TEST(EchoPaceControl, HalvesWhileTheSocketDropsAndRecoversAfterQuietSpells) {
  EchoPaceControl control(160000, kStart);
  EXPECT_FALSE(control.Follow(0, kStart + milliseconds(5))) << "no drops: the fastest pace stays";
  EXPECT_TRUE(control.Follow(10, kStart + milliseconds(30)));
  EXPECT_EQ(control.Rate(), 80000);
  EXPECT_FALSE(control.Follow(20, kStart + milliseconds(40))) << "at most one halving a step";
  EXPECT_EQ(control.Rate(), 80000);
  Clock::time_point now = kStart + milliseconds(60);
  std::uint32_t drops = 20;
  for (int i = 0; i < 10; ++i, now += milliseconds(20)) control.Follow(drops += 5, now);
  EXPECT_EQ(control.Rate(), EchoPaceControl::kSlowest) << "never below the slowest pace";
  const Clock::time_point lastDrop = now - milliseconds(20);
  EXPECT_FALSE(control.Follow(drops, lastDrop + milliseconds(99))) << "a quiet spell first";
  EXPECT_TRUE(control.Follow(drops, lastDrop + milliseconds(100)));
  EXPECT_EQ(control.Rate(), EchoPaceControl::kSlowest * 5 / 4);
  Clock::time_point later = lastDrop + milliseconds(100);
  for (int i = 0; i < 40; ++i) control.Follow(drops, later += milliseconds(100));
  EXPECT_EQ(control.Rate(), 160000) << "back to the fastest, never above it";
}

TEST(RecentProbes, ForgetsTheAddressEnteredLongestAgoFirst) {
  RecentProbes<int> recent(2);
  *recent.Enter(Ipv4Address(1), kStart) = 10;
  *recent.Enter(Ipv4Address(2), kStart) = 20;
  *recent.Enter(Ipv4Address(1), kStart) = 11;  // entered again: still the oldest
  *recent.Enter(Ipv4Address(3), kStart) = 30;
  EXPECT_EQ(recent.Size(), 2u);
  EXPECT_EQ(recent.Find(Ipv4Address(1)), nullptr);
  ASSERT_NE(recent.Find(Ipv4Address(2)), nullptr);
  EXPECT_EQ(*recent.Find(Ipv4Address(2)), 20);
  ASSERT_NE(recent.Find(Ipv4Address(3)), nullptr);
  EXPECT_EQ(*recent.Find(Ipv4Address(3)), 30);
}

TEST(RecentProbes, KeepsEveryAddressForItsTimeEvenWhenFull) {
  RecentProbes<int> recent(2, std::chrono::seconds(5));
  *recent.Enter(Ipv4Address(1), kStart) = 10;
  *recent.Enter(Ipv4Address(2), kStart + std::chrono::seconds(1)) = 20;
  EXPECT_EQ(recent.Enter(Ipv4Address(3), kStart + std::chrono::milliseconds(4999)), nullptr) << "no room yet";
  ASSERT_NE(recent.Enter(Ipv4Address(1), kStart + std::chrono::seconds(4)), nullptr) << "a known one is found";
  EXPECT_EQ(*recent.Find(Ipv4Address(1)), 10);
  ASSERT_NE(recent.Enter(Ipv4Address(3), kStart + std::chrono::seconds(5)), nullptr);
  EXPECT_EQ(recent.Find(Ipv4Address(1)), nullptr) << "the oldest made room once its time was up";
  EXPECT_EQ(recent.Enter(Ipv4Address(4), kStart + std::chrono::seconds(5)), nullptr) << "the next is younger";
}

TEST(NeverProbed, MulticastTheZeroNetworkAndTheLimitedBroadcast) {
  const struct {
    const char* name;
    Ipv4Address address;
    bool never;
  } cases[] = {
      {"multicast_first", Ipv4Address::FromOctets(224, 0, 0, 1), true},
      {"multicast_last", Ipv4Address::FromOctets(239, 255, 255, 255), true},
      {"zero_network", Ipv4Address::FromOctets(0, 0, 0, 0), true},
      {"zero_network_host", Ipv4Address::FromOctets(0, 1, 2, 3), true},
      {"limited_broadcast", Ipv4Address(0xFFFFFFFFu), true},
      {"test_host", Ipv4Address::FromOctets(198, 18, 1, 7), false},
      {"loopback", Ipv4Address::FromOctets(127, 0, 0, 1), false},
      {"below_multicast", Ipv4Address::FromOctets(223, 255, 255, 255), false},
      {"above_multicast", Ipv4Address::FromOctets(240, 0, 0, 1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(NeverProbed(c.address), c.never) << c.name;
}

TEST(OnLinkNets, ARPOnlyForAHostOfOneOfOurSubnets) {
  EthernetSubnet first;
  first.interfaceIndex = 2;
  first.address = Ipv4Address::FromOctets(198, 18, 16, 1);
  first.mask = 0xFFFFF000u;  // /20
  EthernetSubnet second;
  second.interfaceIndex = 3;
  second.address = Ipv4Address::FromOctets(198, 19, 255, 1);
  second.mask = 0xFFFFFFFCu;  // /30
  const std::vector<EthernetSubnet> nets{first, second};
  const struct {
    const char* name;
    Ipv4Address target;
    std::optional<int> interfaceIndex;
  } cases[] = {
      {"host_of_first", Ipv4Address::FromOctets(198, 18, 20, 9), 2},
      {"network_address_of_first", Ipv4Address::FromOctets(198, 18, 16, 0), 2},
      {"our_own_address", Ipv4Address::FromOctets(198, 18, 16, 1), std::nullopt},
      {"broadcast_of_first", Ipv4Address::FromOctets(198, 18, 31, 255), std::nullopt},
      {"just_outside_first", Ipv4Address::FromOctets(198, 18, 32, 0), std::nullopt},
      {"peer_on_second", Ipv4Address::FromOctets(198, 19, 255, 2), 3},
      {"broadcast_of_second", Ipv4Address::FromOctets(198, 19, 255, 3), std::nullopt},
      {"routed_elsewhere", Ipv4Address::FromOctets(198, 18, 1, 7), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto net = NetHolding(nets, c.target);
    EXPECT_EQ(net ? std::optional<int>(net->interfaceIndex) : std::nullopt, c.interfaceIndex);
  }
  EXPECT_EQ(NetHolding({}, Ipv4Address::FromOctets(198, 18, 20, 9)), std::nullopt);
}

// A reply "`sender` is at `mac`" to `target`, made by turning a request around.
std::vector<std::uint8_t> ArpReplyBytes(Ipv4Address sender, const MacAddress& mac, Ipv4Address target) {
  ArpPacket packet = BuildArpRequest(mac, sender, target);
  packet[7] = 2;  // operation: reply
  return {packet.begin(), packet.end()};
}

TEST(ReplyToOurRequest, OnlyAnAnswerToOurOwnRequestTeachesAMac) {
  constexpr int kLink = 2;
  const Ipv4Address ours = Ipv4Address::FromOctets(198, 18, 16, 1);
  const Ipv4Address asked = Ipv4Address::FromOctets(198, 18, 20, 9);
  const Ipv4Address neverAsked = Ipv4Address::FromOctets(198, 18, 20, 10);
  const MacAddress mac{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  RecentProbes<ArpAsked> requests(16);
  *requests.Enter(asked, kStart) = ArpAsked{kLink, ours, {}, {}, 0};
  std::vector<std::uint8_t> request = ArpReplyBytes(asked, mac, ours);
  request[7] = 1;
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int interfaceIndex;
    std::optional<ArpReply> expected;
  } cases[] = {
      {"answer_to_our_request", ArpReplyBytes(asked, mac, ours), kLink, ArpReply{asked, mac}},
      {"with_ethernet_padding",
       [&] {
         auto b = ArpReplyBytes(asked, mac, ours);
         b.resize(46, 0);
         return b;
       }(),
       kLink, ArpReply{asked, mac}},
      {"reply_not_to_our_address", ArpReplyBytes(asked, mac, Ipv4Address::FromOctets(198, 18, 16, 2)), kLink,
       std::nullopt},
      {"address_never_asked", ArpReplyBytes(neverAsked, mac, ours), kLink, std::nullopt},
      {"other_link", ArpReplyBytes(asked, mac, ours), kLink + 1, std::nullopt},
      {"request_not_reply", request, kLink, std::nullopt},
      {"short_packet",
       [&] {
         auto b = ArpReplyBytes(asked, mac, ours);
         b.resize(kArpPacketSize - 1);
         return b;
       }(),
       kLink, std::nullopt},
      {"empty", {}, kLink, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReplyToOurRequest(c.bytes, c.interfaceIndex, requests), c.expected);
  }
}

}  // namespace
}  // namespace vantrel::helper
