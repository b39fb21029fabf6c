// Where each address stands in a sweep's list. Probes are named by their address, not by their
// place, so what comes back for an address is told to every place that holds it (a list may
// name an address more than once).
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "base/Ipv4Address.h"

namespace vantrel {

class AddressIndex {
 public:
  explicit AddressIndex(std::span<const Ipv4Address> addresses) {
    places_.reserve(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) places_.emplace_back(addresses[i], i);
    std::sort(places_.begin(), places_.end());
  }

  // Calls `visit(index)` for each place of `address`, in list order.
  template <typename Visit>
  void ForEach(Ipv4Address address, Visit&& visit) const {
    auto at = std::lower_bound(places_.begin(), places_.end(), std::pair<Ipv4Address, std::size_t>(address, 0));
    for (; at != places_.end() && at->first == address; ++at) visit(at->second);
  }

 private:
  std::vector<std::pair<Ipv4Address, std::size_t>> places_;  // sorted by address, then place
};

}  // namespace vantrel
