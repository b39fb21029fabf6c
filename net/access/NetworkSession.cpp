/*
 * Tests IPv4 socket creation with a temporary datagram socket, closed immediately.
 */
#include "net/access/NetworkSession.h"

#include <sys/socket.h>

#include "base/UniqueFd.h"

namespace vantrel {

bool CanOpenIpv4Sockets() { return static_cast<bool>(UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))); }

}  // namespace vantrel
