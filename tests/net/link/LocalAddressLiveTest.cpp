// This machine's own address, read from a namespace of the test's own with two links. CTest runs
// this inside the scanner namespace of an isolated testbed; nothing is sent. Needs root, as CI has.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>

#include "net/link/LocalAddress.h"
#include "tests/net/OwnNetwork.h"

namespace vantrel {
namespace {

TEST(LocalAddressLive, DefaultRouteInterfaceFirstThenTheFirstInterfaceBesidesLoopback) {
  const int status = InOwnNetwork([] {
    // Two links; the one created first (listed first) carries no default route. No traffic: the
    // far ends have no addresses.
    const char* setUp =
        "ip link add vt-side type veth peer name vt-side-far && "
        "ip addr add 198.18.9.2/24 dev vt-side && ip link set vt-side up && "
        "ip link add vt-main type veth peer name vt-main-far && "
        "ip addr add 198.18.7.2/24 dev vt-main && ip link set vt-main up && ip link set vt-main-far up";
    if (std::system(setUp) != 0) return 30;
    // The host name maps to 127.0.1.1, as in Debian's own hosts file (in a mount namespace of the
    // child's own, so the machine's file is untouched).
    if (::unshare(CLONE_NEWNS) != 0) return 34;
    const char* hosts =
        "mount --make-rprivate / && hosts=$(mktemp) && printf '127.0.0.1 localhost\\n127.0.1.1 %s\\n' \"$(hostname)\" "
        "> \"$hosts\" && mount --bind \"$hosts\" /etc/hosts && rm \"$hosts\"";
    if (std::system(hosts) != 0) return 35;
    // Without a default route: the first interface address that is not a loopback one, even where
    // the hosts file maps the host name to a loopback address (Debian's 127.0.1.1).
    if (GetLocalIPAddress() != Ipv4Address::FromOctets(198, 18, 9, 2)) return 31;
    if (std::system("ip route add default via 198.18.7.1 dev vt-main onlink") != 0) return 32;
    return GetLocalIPAddress() == Ipv4Address::FromOctets(198, 18, 7, 2) ? 0 : 33;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace vantrel
