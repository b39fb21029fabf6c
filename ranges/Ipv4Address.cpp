/*
 * Builds dotted text from the four octets, without leading zeros or padding.
 */
#include "ranges/Ipv4Address.h"

namespace vantrel {

std::string Ipv4Address::ToString() const {
  return std::to_string(Octet(1)) + '.' + std::to_string(Octet(2)) + '.' + std::to_string(Octet(3)) + '.' +
         std::to_string(Octet(4));
}

}  // namespace vantrel
