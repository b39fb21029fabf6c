/*
 * Runs a sweep over a single address and returns the outcome that the sweep reports for it.
 */
#include "net/echo/PingHost.h"

#include <arpa/inet.h>

#include <array>

#include "net/echo/EchoSweeper.h"

namespace vantrel {

bool PingHost(const std::string& dotted) {
  EchoSweeper sweeper;
  return PingHost(dotted, sweeper);
}

bool PingHost(const std::string& dotted, Prober& prober) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) return false;
  // inet_pton writes network byte order; the address is built from the host-order value.
  const Ipv4Address address(ntohl(parsed.s_addr));
  if (address == Ipv4Address(0xFFFFFFFFu)) return false;  // the limited broadcast is never probed

  const std::array<Ipv4Address, 1> addresses{address};
  // Stays false when the sweep returns without reporting an outcome.
  bool answered = false;
  prober.Sweep(addresses, std::stop_token(), [&](std::size_t, bool ok) { answered = ok; });
  return answered;
}

}  // namespace vantrel
