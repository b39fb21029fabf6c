// What the kernel's answer to one send means for the address it was meant for.
#include <gtest/gtest.h>

#include <cerrno>

#include "net/wire/SendOutcome.h"

namespace vantrel {
namespace {

// Busy means the same send may work later, Refused that this address can't be sent to. Running out
// of buffers or memory says nothing about the address, so it must not count against it. The error
// number is passed in, so no socket is needed.
TEST(SendOutcome, SendErrorsThatMeanTryAgain) {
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
    // Names the failing row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassifySendError(c.error), c.expected);
  }
}

}  // namespace
}  // namespace vantrel
