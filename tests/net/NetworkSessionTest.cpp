/*
 * Checks whether IPv4 sockets can be opened, how the error of a send is sorted into an outcome,
 * and what the user is told when ICMP sockets are unavailable. The tests share no state. The one
 * that lowers a process limit does so in a forked child, so the limit never reaches the test
 * program; the other checks feed in error numbers directly instead of provoking the errors.
 */
#include "net/NetworkSession.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/IcmpSocket.h"

namespace vantrel {
namespace {

TEST(NetworkSession, Ipv4SocketsOpenHere) { EXPECT_TRUE(CanOpenIpv4Sockets()); }

TEST(NetworkSession, NoSocketWhenTheProcessMayOpenNoDescriptor) {
  // A child without room for one more descriptor cannot open a socket.
  const pid_t child = ::fork();
  // The child leaves through _exit, so it neither returns into the test runner nor flushes output
  // buffers copied from the parent.
  if (child == 0) {
    // Soft and hard limit are both 0: descriptors already open stay open, but no new one can be
    // had. If setrlimit itself fails, the child exits with 1 and the test fails too.
    const rlimit none{0, 0};
    ::_exit(::setrlimit(RLIMIT_NOFILE, &none) == 0 && !CanOpenIpv4Sockets() ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(IcmpSocket, SendErrorsThatMeanTryAgain) {
  struct Case {
    const char* name;
    int error;
    SendOutcome expected;
  };
  // Busy covers errors that can pass by themselves, so the same send may work later. Refused
  // covers those tied to the address or to permission. Error 0 means the send went through.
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
  // The table below holds references, so this object must outlive it.
  const auto helper = RawSockets::ThroughHelper("/opt/vantrel/vantrel-icmp-helper");
  const struct {
    const char* name;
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
    // Two different errors, so that swapping the datagram and raw ones would show in the text.
    const std::string message = IcmpUnavailableMessage(EACCES, EPERM, c.raw);
    const auto newline = message.find('\n');
    // Must stop here on failure: npos + 1 wraps to 0, and the "second line" would be the whole
    // message.
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(message.substr(0, newline), "Unable to get ping handle");
    const std::string second = message.substr(newline + 1);
    // Exactly two lines: not even a closing newline is allowed.
    EXPECT_EQ(second.find('\n'), std::string::npos);
    // These parts are expected with either kind of raw socket; each case then adds its own.
    std::vector<std::string> parts = {"ICMP datagram socket: Permission denied", "net.ipv4.ping_group_range",
                                      "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""};
    parts.insert(parts.end(), c.parts.begin(), c.parts.end());
    for (const std::string& part : parts) EXPECT_NE(second.find(part), std::string::npos) << part << "\n" << second;
  }
}

}  // namespace
}  // namespace vantrel
