// Range entries and address texts: any text is parsed or refused with ConversionError; a parsed
// range walks between 1 and 65,536 addresses inside its block, starting at its start; formatting
// never writes past its buffer.
#include <array>
#include <stdexcept>

#include "fuzz/FuzzSupport.h"
#include "ranges/AddressText.h"
#include "ranges/RangeEntry.h"

namespace {

using vantrel::fuzz::Require;

void CheckEntry(std::string_view text) {
  vantrel::ParsedRange range;
  try {
    range = vantrel::ParseRangeEntry(text);
  } catch (const vantrel::ConversionError&) {
    return;
  }
  const std::int64_t size = vantrel::RangeSize(range);
  Require(size >= 1 && size <= 65536, "a range holds 1 to 65,536 addresses");
  const auto addresses = vantrel::RangeAddresses(range);
  Require(static_cast<std::int64_t>(addresses.size()) == size, "RangeSize counts what RangeAddresses walks");
  const std::uint32_t start = (std::uint32_t(range.a) << 24) | (std::uint32_t(range.b) << 16) |
                              (std::uint32_t(range.c) << 8) | std::uint32_t(range.d);
  Require(addresses.front() == start, "the walk starts at the start");
  for (const std::uint32_t address : addresses)
    Require((address >> 16) == (start >> 16), "the walk stays in the start's block");
  // The entry the range list would show for this range parses to the same octets.
  const std::uint32_t end = (start & 0xFFFF0000u) | (std::uint32_t(range.e3) << 8) | std::uint32_t(range.e4);
  const auto rebuilt =
      vantrel::ParseRangeEntry(vantrel::BuildRangeEntry(vantrel::AddressText(start), vantrel::AddressText(end)));
  Require(rebuilt.a == range.a && rebuilt.b == range.b && rebuilt.c == range.c && rebuilt.d == range.d &&
              rebuilt.e3 == range.e3 && rebuilt.e4 == range.e4,
          "the canonical entry of a range parses to the same range");
}

void CheckAddress(std::string_view text) {
  std::uint32_t value = 0;
  try {
    value = vantrel::ParseAddress(text);
  } catch (const vantrel::ConversionError&) {
    return;
  }
  Require(vantrel::ParseAddress(vantrel::AddressText(value)) == value, "an address prints and parses back");
  Require(vantrel::IPSortKey(vantrel::AddressText(value)).size() == 12, "a sort key has 12 characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzz::AsText(data, size);
  CheckEntry(text);
  CheckAddress(text);
  try {
    (void)vantrel::IPSortKey(text);
  } catch (const vantrel::ConversionError&) {
  }
  // The formatter takes templates from the program only, but must hold for any: a template it
  // cannot fill is refused with invalid_argument.
  constexpr std::array<int, 4> kValues = {192, -168, 0, 2147483647};
  try {
    const std::string formatted = vantrel::FormatStr(text, kValues, 3);
    Require(formatted.size() <= 1023, "a formatted text is at most 1,023 bytes");
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
