// The routing policy as the helper asks it before any frame: in a network namespace of the test's
// own, with a link, routes of every kind and a uid rule; nothing is sent. Needs root, as CI has.
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdlib>
#include <vector>

#include "net/wire/OnLinkRoutes.h"
#include "tests/net/OwnNetwork.h"

namespace vantrel {
namespace {

constexpr Ipv4Address kOurs = Ipv4Address::FromOctets(198, 18, 70, 1);
constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 4242;

// The interface each target's route gives `user`, asked as ICMP from our address on the link.
std::vector<int> Ask(OnLinkRoutes& routes, const std::vector<Ipv4Address>& targets) {
  std::vector<OnLinkRoutes::Question> questions;
  for (const Ipv4Address target : targets) questions.push_back({target, kOurs});
  return routes.Interfaces(questions);
}

TEST(OnLinkRoutesLive, OnlyAnOrdinaryRouteOnTheLinkLetsFramesGo) {
  const int status = InOwnNetwork([] {
    const char* setUp =
        "ip link add vt-link type veth peer name vt-far && ip addr add 198.18.70.1/24 dev vt-link && "
        "ip link set vt-link up && ip link set vt-far up && "
        "ip route add prohibit 198.18.70.10/32 && ip route add blackhole 198.18.70.11/32 && "
        "ip route add unreachable 198.18.70.12/32 && ip route add throw 198.18.70.13/32 && "
        "ip route add 198.18.70.14/32 via 198.18.70.2 dev vt-link && "
        "ip rule add to 198.18.70.15/32 uidrange 65534-65534 prohibit";
    if (std::system(setUp) != 0) return 30;
    const int link = static_cast<int>(if_nametoindex("vt-link"));
    auto routes = OnLinkRoutes::Open(kUser);
    if (!routes) return 31;
    const std::vector<Ipv4Address> targets{
        Ipv4Address::FromOctets(198, 18, 70, 9),    // an ordinary host of the link
        Ipv4Address::FromOctets(198, 18, 70, 10),   // prohibit
        Ipv4Address::FromOctets(198, 18, 70, 11),   // blackhole
        Ipv4Address::FromOctets(198, 18, 70, 12),   // unreachable
        Ipv4Address::FromOctets(198, 18, 70, 13),   // throw: no other table holds it
        Ipv4Address::FromOctets(198, 18, 70, 14),   // through a gateway on the same link
        Ipv4Address::FromOctets(198, 18, 70, 15),   // refused to this user by a rule
        Ipv4Address::FromOctets(198, 18, 70, 255),  // the link's broadcast
        Ipv4Address::FromOctets(198, 18, 71, 9),    // no route at all
        kOurs,                                      // our own address
    };
    const std::vector<int> expected{link, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (Ask(*routes, targets) != expected) return 32;
    // The rule is that user's alone.
    auto other = OnLinkRoutes::Open(kOtherUser);
    if (!other || Ask(*other, {Ipv4Address::FromOctets(198, 18, 70, 15)}) != std::vector<int>{link}) return 33;
    // More questions than one batch holds, each answered in its place.
    std::vector<Ipv4Address> many;
    std::vector<int> manyExpected;
    for (int host = 2; host < 250; ++host) {
      many.push_back(Ipv4Address::FromOctets(198, 18, 70, static_cast<std::uint8_t>(host)));
      manyExpected.push_back(host >= 10 && host <= 15 ? 0 : link);
    }
    return Ask(*routes, many) == manyExpected ? 0 : 34;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace vantrel
