// The message given when no ICMP socket of either kind opens.
#include "net/echo/IcmpSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "net/access/RawSockets.h"

namespace vantrel {
namespace {

// Builds the message from two different error codes, so that each must appear beside its own kind
// of socket: EACCES for the datagram socket, EPERM for the raw one. The advice depends on how raw
// sockets are obtained, directly or through the helper.
TEST(IcmpSocket, UnavailableMessageHasTwoLinesSayingWhyAndHow) {
  const auto helper = RawSockets::ThroughHelper("/opt/vantrel/vantrel-icmp-helper");
  const struct {
    const char* name;
    // A reference, so `helper` has to outlive the table.
    const RawSockets& raw;
    std::vector<std::string> parts;
  } cases[] = {
      {"direct", RawSockets::Direct(), {"raw ICMP socket: Operation not permitted", "run the program with CAP_NET_RAW"}},
      // Only the helper is ever given the capability, never the program itself.
      {"helper",
       *helper,
       {"raw ICMP socket from /opt/vantrel/vantrel-icmp-helper: Operation not permitted",
        "give CAP_NET_RAW to the helper alone (sudo setcap cap_net_raw+ep /opt/vantrel/vantrel-icmp-helper)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = IcmpUnavailableMessage(EACCES, EPERM, c.raw);
    const auto newline = message.find('\n');
    // Ends the test here, since without a newline `newline + 1` would wrap to 0 and the whole
    // message would pass for its second line.
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(message.substr(0, newline), "Unable to get ping handle");
    const std::string second = message.substr(newline + 1);
    EXPECT_EQ(second.find('\n'), std::string::npos);
    std::vector<std::string> parts = {"ICMP datagram socket: Permission denied", "net.ipv4.ping_group_range",
                                      "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""};
    // The datagram parts are expected in both cases, the raw parts only in their own.
    parts.insert(parts.end(), c.parts.begin(), c.parts.end());
    for (const std::string& part : parts) EXPECT_NE(second.find(part), std::string::npos) << part << "\n" << second;
  }
}

}  // namespace
}  // namespace vantrel
