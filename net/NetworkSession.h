// The program-wide network session: started once before the window opens, it checks that IPv4
// sockets can be created. The names follow the window's start-up check, which asks WinsockReady.
#pragma once

#include <cstdint>
#include <functional>

namespace vantrel {

struct WinsockDataRecord {
  std::uint16_t wVersion = 0;
};

// Filled by StartNetworkSession; version 0x0101 (1.1) on success.
extern WinsockDataRecord WinsockData;
// 0 after a successful start; non-zero before it and after a failed one.
extern int WinsockStartupResult;

// Checks that sockets can be opened (by default: an AF_INET socket can be created) and records
// the outcome. `canOpenSockets` replaces the check, so tests can make the start fail. Returns
// WinsockStartupResult.
int StartNetworkSession(const std::function<bool()>& canOpenSockets = {});

// True only when the start succeeded and recorded version 0x0101.
bool WinsockReady();

}  // namespace vantrel
