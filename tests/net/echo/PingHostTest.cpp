/*
 * Runs PingHost against a fake prober that answers everything, so a false result cannot come from
 * a silent host.
 */
#include "net/echo/PingHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantrel {
namespace {

// Records what it was asked to probe and answers for every address.
class RecordingProber final : public Prober {
 public:
  std::vector<Ipv4Address> probed;
  void Sweep(std::span<const Ipv4Address> addresses, std::stop_token, const OutcomeSink& report) override {
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      probed.push_back(addresses[i]);
      // Outcomes are keyed by position in the span, not by address.
      report(i, true);
    }
  }
};

TEST(PingHost, ProbesADottedAddressOnce) {
  RecordingProber prober;
  EXPECT_TRUE(PingHost("198.18.0.5", prober));
  // Comparing the whole vector also fails on a repeated or extra probe.
  EXPECT_EQ(prober.probed, std::vector<Ipv4Address>{Ipv4Address::FromOctets(198, 18, 0, 5)});
}

TEST(PingHost, NeverProbesTheLimitedBroadcastOrText) {
  // The first entry is well-formed; the last differs from a valid address only by its trailing
  // space.
  for (const char* text : {"255.255.255.255", "", "localhost", "1.2.3", "256.1.1.1", "127.0.0.1 "}) {
    SCOPED_TRACE(text);
    RecordingProber prober;
    EXPECT_FALSE(PingHost(text, prober));
    EXPECT_TRUE(prober.probed.empty());
  }
}

}  // namespace
}  // namespace vantrel
