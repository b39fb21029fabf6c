// Range entries and address texts: any text is parsed or refused with ConversionError; a parsed
// range walks between 1 and 65,536 addresses inside its block, starting at its start, and its
// entry text reads back as the same range.
#include <optional>

#include "base/AddressRange.h"
#include "fuzz/FuzzSupport.h"
#include "ranges/AddressText.h"

namespace {

using vantrel::fuzz::Require;

void CheckEntry(std::string_view text) {
  std::optional<vantrel::AddressRange> parsed;
  try {
    parsed = vantrel::ParseRangeEntry(text);
  } catch (const vantrel::ConversionError&) {
    return;
  }
  const vantrel::AddressRange range = *parsed;
  Require(range.Start().Octet(1) == range.End().Octet(1) && range.Start().Octet(2) == range.End().Octet(2),
          "a range keeps to its start's block");
  const std::size_t size = range.Size();
  Require(size >= 1 && size <= 65536, "a range holds 1 to 65,536 addresses");
  const auto addresses = range.Addresses();
  Require(addresses.size() == size, "Size counts what Addresses walks");
  Require(addresses.front() == range.Start(), "the walk starts at the start");
  for (const vantrel::Ipv4Address address : addresses)
    Require((address.Value() >> 16) == (range.Start().Value() >> 16), "the walk stays in the start's block");
  const std::string entry = vantrel::RangeEntryText(range);
  Require(entry.size() <= 33, "an entry text has at most 33 characters");
  Require(vantrel::ParseRangeEntry(entry) == range, "a range's entry text reads back as the range");
}

void CheckAddress(std::string_view text) {
  vantrel::Ipv4Address address;
  try {
    address = vantrel::ParseIpv4Address(text);
  } catch (const vantrel::ConversionError&) {
    return;
  }
  Require(vantrel::ParseIpv4Address(address.ToString()) == address, "an address prints and parses back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzz::AsText(data, size);
  CheckEntry(text);
  CheckAddress(text);
  try {
    (void)vantrel::StrToInt(text);
  } catch (const vantrel::ConversionError&) {
  }
  return 0;
}
