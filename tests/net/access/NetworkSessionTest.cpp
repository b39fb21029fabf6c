/*
 * Checks that IPv4 sockets open on this machine, that the same question is answered with no when
 * descriptors run out, and that send errors are sorted into sent, busy or refused.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "net/access/NetworkSession.h"
#include "net/wire/SendOutcome.h"

namespace vantrel {
namespace {

TEST(NetworkSession, Ipv4SocketsOpenHere) { EXPECT_TRUE(CanOpenIpv4Sockets()); }

TEST(NetworkSession, NoSocketWhenTheProcessMayOpenNoDescriptor) {
  // A child without room for one more descriptor cannot open a socket.
  const pid_t child = ::fork();
  // The limit is lowered in the child alone, since a lowered hard limit could not be raised again
  // without privilege and would break later tests.
  if (child == 0) {
    const rlimit none{0, 0};
    ::_exit(::setrlimit(RLIMIT_NOFILE, &none) == 0 && !CanOpenIpv4Sockets() ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal fails as well as one that exits with 1.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SendOutcome, SendErrorsThatMeanTryAgain) {
  struct Case {
    const char* name;
    int error;
    SendOutcome expected;
  };
  // Shortages of buffers or memory count as Busy because they can pass, while Refused would give
  // the address up.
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

}  // namespace
}  // namespace vantrel
