// An Ethernet (EUI-48) address, and which ones can name one neighbour on a link.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace vantrel {

using MacAddress = std::array<std::uint8_t, 6>;

// Whether `mac` can be one neighbour's own address: not a group address (broadcast and multicast
// have the lowest bit of the first byte set) and not all zeros.
inline bool IsUnicastMac(const MacAddress& mac) {
  return (mac[0] & 1u) == 0 && std::any_of(mac.begin(), mac.end(), [](std::uint8_t byte) { return byte != 0; });
}

}  // namespace vantrel
