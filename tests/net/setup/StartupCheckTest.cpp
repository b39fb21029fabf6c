// The start-up check of the network: whether this machine lets the program open IPv4 sockets.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/setup/SweepEngines.h"

namespace vantrel {
namespace {

TEST(StartupCheck, Ipv4SocketsOpenHere) { EXPECT_TRUE(CanOpenIpv4Sockets()); }

TEST(StartupCheck, NoSocketWhenTheProcessMayOpenNoDescriptor) {
  // A child without room for one more descriptor cannot open a socket.
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit none{0, 0};
    ::_exit(::setrlimit(RLIMIT_NOFILE, &none) == 0 && !CanOpenIpv4Sockets() ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace vantrel
