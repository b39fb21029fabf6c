// The neighbour table read over netlink, in a namespace of the test's own with entries set by
// hand on a veth whose far end has no address: nothing is sent. CTest runs this inside the
// scanner namespace of an isolated testbed. Needs root, as CI has.
#include <gtest/gtest.h>
#include <linux/neighbour.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "net/link/NeighbourTable.h"
#include "tests/net/OwnNetwork.h"

namespace vantrel {
namespace {

TEST(NeighbourTableLive, ReadsEveryIpv4EntryWithItsStateHoldersAndAge) {
  const int status = InOwnNetwork([] {
    const char* setUp =
        "ip link add vt-link type veth peer name vt-link-far && "
        "ip addr add 198.18.9.1/24 dev vt-link && ip link set vt-link up && ip link set vt-link-far up && "
        "ip neigh add 198.18.9.2 lladdr 02:00:00:00:00:02 dev vt-link nud reachable && "
        "ip neigh add 198.18.9.3 lladdr 02:00:00:00:00:03 dev vt-link nud stale && "
        "ip neigh add 198.18.9.4 lladdr 02:00:00:00:00:04 dev vt-link nud permanent && "
        "ip neigh add 198.18.9.5 dev vt-link nud failed && "
        "ip -6 neigh add 2001:db8::2 lladdr 02:00:00:00:00:02 dev vt-link nud stale";
    if (std::system(setUp) != 0) return 30;
    auto table = NetlinkNeighbourTable::Open();
    if (!table) return 31;
    // Two reads on one socket: each dump is whole, with its own sequence number.
    for (int read = 0; read < 2; ++read) {
      const auto entries = table->Read();
      if (!entries) return 32;
      std::map<std::uint32_t, NeighbourEntry> byAddress;
      for (const auto& entry : *entries) byAddress[entry.address.Value()] = entry;
      if (byAddress.size() != 4) return 33;  // the IPv6 entry is left out
      const auto state = [&](int last) { return byAddress[Ipv4Address::FromOctets(198, 18, 9, last).Value()]; };
      if (state(2).state != NUD_REACHABLE || state(2).holders == 0) return 34;  // its timer holds it
      if (state(3).state != NUD_STALE || state(3).holders != 0) return 35;
      if (state(4).state != NUD_PERMANENT) return 36;
      if (state(5).state != NUD_FAILED) return 37;
      if (state(3).sinceUpdate > std::chrono::seconds(5)) return 38;  // set just now
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(NeighbourTableLive, TheLimitIsTheKernelsOneTableSeenFromAnyNamespace) {
  // One table for the whole machine: every namespace reads the same limit, and where the file of
  // the initial namespace is visible, the same as it says.
  const std::size_t limit = NeighbourTableLimit();
  EXPECT_GE(limit, 1u);
  EXPECT_EQ(ReadNeighbourTableLimit(), limit) << "read over netlink, not taken from the default";
  const int status = InOwnNetwork([limit] {
    if (ReadNeighbourTableLimit() != limit) return 40;
    return NeighbourTableLimit() == limit ? 0 : 41;
  });
  EXPECT_EQ(status, 0);
  std::ifstream file("/proc/sys/net/ipv4/neigh/default/gc_thresh3");
  std::size_t fromFile = 0;
  if (file >> fromFile) {
    EXPECT_EQ(limit, fromFile);
  }
}

}  // namespace
}  // namespace vantrel
