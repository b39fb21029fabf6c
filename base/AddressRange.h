// A range of addresses as the range list holds it. A range never leaves the block of 65,536
// addresses that share its start's first two octets: the walk reads only the end's last two.
#pragma once

#include <cstddef>
#include <vector>

#include "base/Ipv4Address.h"

namespace vantrel {

class AddressRange {
 public:
  constexpr AddressRange(Ipv4Address start, Ipv4Address end) : start_(start), end_(end) {}

  constexpr Ipv4Address Start() const { return start_; }
  constexpr Ipv4Address End() const { return end_; }

  // Addresses the walk visits, 1 to 65,536.
  std::size_t Size() const;
  // The walk: the start, then one up at a time while the last two octets stay at or below the
  // end's. The test comes after the first address, so an end below the start gives the start.
  std::vector<Ipv4Address> Addresses() const;

  friend constexpr bool operator==(AddressRange, AddressRange) = default;

 private:
  Ipv4Address start_;
  Ipv4Address end_;
};

}  // namespace vantrel
