// This machine's own address, read from a namespace of the test's own with two links. CTest runs
// this inside the scanner namespace of an isolated testbed; nothing is sent. Needs root, as CI has.
#include <gtest/gtest.h>

#include <cstdlib>

#include "net/link/LocalAddress.h"
#include "tests/net/OwnNetwork.h"

namespace vantrel {
namespace {

TEST(LocalAddressLive, TheDefaultRouteInterfaceGivesTheAddress) {
  const int status = InOwnNetwork([] {
    // Two links; the one created first (listed first) carries no default route. No traffic: the
    // far ends have no addresses.
    const char* setUp =
        "ip link add vt-side type veth peer name vt-side-far && "
        "ip addr add 198.18.9.2/24 dev vt-side && ip link set vt-side up && "
        "ip link add vt-main type veth peer name vt-main-far && "
        "ip addr add 198.18.7.2/24 dev vt-main && ip link set vt-main up && ip link set vt-main-far up";
    if (std::system(setUp) != 0) return 30;
    // Without a default route: one of this namespace's own addresses, or a loopback one, whichever
    // of the fallbacks answers first.
    const Ipv4Address withoutRoute = GetLocalIPAddress();
    if (withoutRoute != Ipv4Address::FromOctets(198, 18, 9, 2) && withoutRoute != Ipv4Address::FromOctets(198, 18, 7, 2) &&
        withoutRoute.Octet(1) != 127)
      return 31;
    if (std::system("ip route add default via 198.18.7.1 dev vt-main onlink") != 0) return 32;
    return GetLocalIPAddress() == Ipv4Address::FromOctets(198, 18, 7, 2) ? 0 : 33;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace vantrel
