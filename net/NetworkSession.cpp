#include "net/NetworkSession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vantrel {

namespace {
constexpr std::uint16_t kSessionVersion = 0x0101;
constexpr int kNotStarted = -1;

bool CanCreateIpv4Socket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
}  // namespace

WinsockDataRecord WinsockData;
int WinsockStartupResult = kNotStarted;

int StartNetworkSession(const std::function<bool()>& canOpenSockets) {
  errno = 0;
  const bool ok = canOpenSockets ? canOpenSockets() : CanCreateIpv4Socket();
  if (ok) {
    WinsockStartupResult = 0;
    WinsockData.wVersion = kSessionVersion;
  } else {
    WinsockStartupResult = errno != 0 ? errno : kNotStarted;
    WinsockData.wVersion = 0;
  }
  return WinsockStartupResult;
}

bool WinsockReady() { return WinsockStartupResult == 0 && WinsockData.wVersion == kSessionVersion; }

}  // namespace vantrel
