/*
 * Tests IPv4 socket creation with a temporary datagram socket, closed immediately.
 */
#include "net/NetworkSession.h"

#include <sys/socket.h>

#include "io/UniqueFd.h"

namespace vantrel {

bool CanOpenIpv4Sockets() { return UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)).Valid(); }

}  // namespace vantrel
