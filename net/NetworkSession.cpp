#include "net/NetworkSession.h"

#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {

bool CanOpenIpv4Sockets() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace vantrel
