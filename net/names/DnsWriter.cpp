/*
 * Appends big-endian words and length-prefixed names to the end of a growing message buffer.
 */
#include "net/names/DnsWriter.h"

#include <algorithm>
#include <stdexcept>

namespace vantrel {
namespace {

constexpr std::size_t kLongestLabel = 63;  // RFC 1035, 2.3.4

}  // namespace

void AppendWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Each pass takes one label off the front: "a.b." becomes 1 'a' 1 'b' 0, and an empty name just 0.
// On a throw, labels already appended stay in the buffer.
void AppendDnsName(std::vector<std::uint8_t>& out, std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  while (!name.empty()) {
    const std::string_view label = name.substr(0, name.find('.'));
    if (label.empty() || label.size() > kLongestLabel) throw std::invalid_argument("DNS label empty or too long");
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    // The last label has no dot after it to remove.
    name.remove_prefix(std::min(name.size(), label.size() + 1));
  }
  out.push_back(0);
}

}  // namespace vantrel
