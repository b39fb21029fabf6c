#include "net/wire/SendOutcome.h"

#include <cerrno>

namespace vantrel {

SendOutcome ClassifySendError(int error) {
  switch (error) {
    case 0:
      return SendOutcome::Sent;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ENOBUFS:  // also a full neighbour table on a local link
    case ENOMEM:
    case EINTR:
      return SendOutcome::Busy;
    default:  // EACCES (broadcast), EHOSTUNREACH, ENETUNREACH, EPERM, EINVAL, ...
      return SendOutcome::Refused;
  }
}

}  // namespace vantrel
