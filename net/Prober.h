// Seams between the scan and the network: the echo prober and the name resolver.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

namespace vantrel {

// How the echo engine paces and waits.
struct EchoSettings {
  // How long an address has to answer after its echo left. LAN round trips are a few
  // milliseconds; 1 s leaves room for a slow or busy host without making a sweep of
  // silent addresses much longer than a second.
  std::chrono::milliseconds timeout{1000};
  // New echoes per second.
  int sendRate = 100000;
  // Echoes sent and not yet decided, at most.
  int maxInFlight = 65536;
};

// No ICMP socket could be opened. The message says why and how to allow it.
class IcmpUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Called once per address, strictly in address order: (index into the addresses, answered).
using OutcomeSink = std::function<void(std::size_t, bool)>;

class Prober {
 public:
  virtual ~Prober() = default;
  // Sends one echo request to each address (host byte order) and reports each outcome in order
  // on the calling thread. Returns when every address is reported, or soon after `abort` becomes
  // true, with no report after that. Throws IcmpUnavailable when no ICMP socket can be opened.
  virtual void Sweep(std::span<const std::uint32_t> addresses, const std::atomic<bool>& abort,
                     const OutcomeSink& report) = 0;
};

class NameResolver {
 public:
  virtual ~NameResolver() = default;
  // Computer name of a dotted address, empty when none is found. Safe to call from several
  // threads at once.
  virtual std::string Lookup(const std::string& dotted) = 0;
};

}  // namespace vantrel
