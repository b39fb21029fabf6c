// The seam between the scan and the echo engine.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <stdexcept>
#include <stop_token>

#include "base/Ipv4Address.h"

namespace vantrel {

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
  // Sends echo requests to each address and reports each outcome in order on the calling thread.
  // Returns when every address is reported, or soon after `stop` is requested: then it reports the
  // addresses whose answer had already arrived, as answered, in address order, and no other
  // outcome (lower addresses still undecided are skipped). Throws IcmpUnavailable when no ICMP
  // socket can be opened (or the helper that probes for this process stops).
  virtual void Sweep(std::span<const Ipv4Address> addresses, std::stop_token stop,
                     const OutcomeSink& report) = 0;
};

}  // namespace vantrel
