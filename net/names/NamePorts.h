// The well-known ports that names are asked on.
#pragma once

#include <cstdint>

namespace vantrel {

constexpr std::uint16_t kDnsPort = 53;
constexpr std::uint16_t kNetBiosNamePort = 137;
constexpr std::uint16_t kMulticastDnsPort = 5353;

}  // namespace vantrel
