#include "net/NetworkSession.h"

#include <gtest/gtest.h>

#include "net/IcmpSocket.h"

namespace vantrel {
namespace {

TEST(NetworkSession, StartsWithVersionOnePointOne) {
  EXPECT_EQ(StartNetworkSession(), 0);
  EXPECT_EQ(WinsockStartupResult, 0);
  EXPECT_EQ(WinsockData.wVersion, 0x0101);
  EXPECT_TRUE(WinsockReady());
}

TEST(NetworkSession, FailedStartIsNotReady) {
  EXPECT_NE(StartNetworkSession([] { return false; }), 0);
  EXPECT_NE(WinsockStartupResult, 0);
  EXPECT_FALSE(WinsockReady());
  StartNetworkSession([] { return true; });
  EXPECT_TRUE(WinsockReady());
}

TEST(NetworkSession, OtherVersionIsNotReady) {
  StartNetworkSession();
  WinsockData.wVersion = 0x0202;
  EXPECT_FALSE(WinsockReady());
  StartNetworkSession();
}

TEST(IcmpSocket, SendErrorsThatMeanTryAgain) {
  struct Case {
    const char* name;
    int error;
    SendOutcome expected;
  };
  const Case cases[] = {
      {"sent", 0, SendOutcome::Sent},
      {"would_block", EAGAIN, SendOutcome::Busy},
      {"no_buffers_or_full_neighbour_table", ENOBUFS, SendOutcome::Busy},
      {"no_memory", ENOMEM, SendOutcome::Busy},
      {"broadcast_without_permission", EACCES, SendOutcome::Refused},
      {"host_unreachable", EHOSTUNREACH, SendOutcome::Refused},
      {"network_unreachable", ENETUNREACH, SendOutcome::Refused},
      {"not_permitted", EPERM, SendOutcome::Refused},
      {"invalid_address", EINVAL, SendOutcome::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassifySendError(c.error), c.expected);
  }
}

TEST(IcmpSocket, UnavailableMessageHasTwoLinesSayingWhyAndHow) {
  const std::string message = IcmpUnavailableMessage(EACCES, EPERM);
  const auto newline = message.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(message.substr(0, newline), "Unable to get ping handle");
  const std::string second = message.substr(newline + 1);
  EXPECT_EQ(second.find('\n'), std::string::npos);
  for (const char* part : {"Permission denied", "Operation not permitted", "net.ipv4.ping_group_range",
                           "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"", "CAP_NET_RAW",
                           "setcap cap_net_raw+ep"}) {
    EXPECT_NE(second.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace vantrel
