/*
 * Pings one dotted IPv4 address by running a sweep over a one-element array.
 */
#include "net/PingHost.h"

#include <arpa/inet.h>

#include <array>
#include <atomic>

#include "net/EchoSweeper.h"

namespace vantrel {

bool PingHost(const std::string& dotted) {
  in_addr parsed{};
  // Only four-part dotted decimal parses; host names and empty text give false.
  if (::inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) return false;
  const std::uint32_t address = ntohl(parsed.s_addr);
  if (address == 0xFFFFFFFFu) return false;  // the limited broadcast is never probed

  const std::array<std::uint32_t, 1> addresses{address};
  const std::atomic<bool> never{false};
  bool answered = false;
  // The result stays false if no outcome is reported.
  EchoSweeper().Sweep(addresses, never, [&](std::size_t, bool ok) { answered = ok; });
  return answered;
}

}  // namespace vantrel
