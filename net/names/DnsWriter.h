// Writing the wire form of DNS, multicast DNS and NetBIOS name service messages: fields in
// network byte order, names as length-prefixed labels.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantrel {

void AppendWord(std::vector<std::uint8_t>& out, std::uint16_t value);

// `name` as labels split at its dots (any bytes otherwise), ended by the root's zero byte; a
// trailing dot is the root's and adds nothing. Throws std::invalid_argument when a label is
// empty or longer than 63 bytes.
void AppendDnsName(std::vector<std::uint8_t>& out, std::string_view name);

}  // namespace vantrel
