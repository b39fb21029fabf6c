/*
 * Formats an address as text, writing octet 1 before the loop so dots only separate.
 */
#include "base/Ipv4Address.h"

namespace vantrel {

std::string Ipv4Address::ToString() const {
  std::string text = std::to_string(Octet(1));
  for (int n = 2; n <= 4; ++n) {
    text += '.';
    text += std::to_string(Octet(n));
  }
  return text;
}

}  // namespace vantrel
