// A range entry is the text the range list shows for one address range:
// start, spaces that bring the start to 15 characters, " - ", end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

std::string BuildRangeEntry(std::string_view startText, std::string_view endText);

// The octets a scan needs from an entry. The end's first two octets are never read:
// a range always stays within the block of its start.
struct ParsedRange {
  int a = 0, b = 0, c = 0, d = 0;  // start
  int e3 = 0, e4 = 0;              // end, octets 3 and 4
  std::string startText;
  std::string endText;
};

// Throws ConversionError when an octet is not an integer or lies outside 0..255.
ParsedRange ParseRangeEntry(std::string_view entry);

// Every address of the range in walk order, as host-order 32-bit values: d counts up and wraps
// into c, a and b stay fixed, and the end test comes after the first address, so an end below the
// start still yields the start. At most 65,536 addresses.
std::vector<std::uint32_t> RangeAddresses(const ParsedRange& range);
// Number of addresses RangeAddresses yields.
std::int64_t RangeSize(const ParsedRange& range);

// Host-order value to dotted text, and dotted text to host-order value (nullopt-free: throws
// ConversionError on anything but four octets 0..255).
std::string AddressText(std::uint32_t address);
std::uint32_t ParseAddress(std::string_view dotted);

}  // namespace vantrel
