/*
 * Feeds routing tables as text to DefaultRouteInterface and compares the interface name it
 * returns, so no case depends on the routes of the machine running it. An absent result means that
 * no usable default route was found.
 */
#include <gtest/gtest.h>

#include "net/link/LocalAddress.h"

namespace vantrel {
namespace {

// Column titles in the layout of Linux's /proc/net/route; rows added after it are tab-separated in
// the same order.
constexpr char kHeader[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(DefaultRouteInterface, PicksTheDefaultRouteWithTheLowestMetric) {
  struct Case {
    const char* name;
    std::string table;
    std::optional<std::string> expected;
  };
  // A row counts as a default route only if destination and mask are both zero and the route is
  // up: flags 0002 lack the up bit that 0003 has. The lowest metric wins whatever the row order,
  // so eth1 at 100 beats wlan0 at 600 listed above it.
  const Case cases[] = {
      {"one_default",
       std::string(kHeader) + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                              "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       "eth0"},
      {"lowest_metric_wins",
       std::string(kHeader) + "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                              "eth1\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "eth1"},
      {"only_subnet_routes", std::string(kHeader) + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
       std::nullopt},
      {"default_route_down", std::string(kHeader) + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
       std::nullopt},
      {"masked_route_to_zero_is_not_default",
       std::string(kHeader) + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n", std::nullopt},
      {"malformed_lines_skipped",
       std::string(kHeader) + "garbage\nx\tzz\t0\t0003\t0\t0\t0\t00000000\n" +
           "eth2\t00000000\t0101A8C0\t0003\t0\t0\t5\t00000000\t0\t0\t0\n",
       "eth2"},
      {"header_only", kHeader, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DefaultRouteInterface(c.table), c.expected);
  }
}

}  // namespace
}  // namespace vantrel
