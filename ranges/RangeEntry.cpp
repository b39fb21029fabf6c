/*
 * Writes a range as one line of text, reads it back into octets and expands those into addresses.
 * ParseRangeEntry checks the octets it keeps, and RangeAddresses and RangeSize rely on that, doing
 * no checks of their own. Both treat the last two octets as one number, c * 256 + d.
 */
#include "ranges/RangeEntry.h"

#include "ranges/AddressText.h"

namespace vantrel {
namespace {

constexpr std::size_t kStartWidth = 15;
constexpr std::string_view kSeparator = " - ";

// Octets outside 0..255 would walk addresses that do not exist (and, for huge values, overflow
// the end test), so they are refused like any other malformed octet.
int CheckedOctet(std::string_view text, int part) {
  const int octet = GetOctet(text, part);
  if (octet < 0 || octet > 255) throw ConversionError(std::to_string(octet), ConversionError::Reason::OctetOutOfRange);
  return octet;
}

// Positions are 1-based, which leaves 0 free to mean that the character is absent.
long Position(std::string_view text, char ch) {
  const auto found = text.find(ch);
  return found == std::string_view::npos ? 0 : static_cast<long>(found) + 1;
}

}  // namespace

std::string BuildRangeEntry(std::string_view startText, std::string_view endText) {
  std::string entry(startText);
  if (entry.size() < kStartWidth) entry.append(kStartWidth - entry.size(), ' ');
  entry += kSeparator;
  entry += endText;
  return entry;
}

ParsedRange ParseRangeEntry(std::string_view entry) {
  const long length = static_cast<long>(entry.size());
  const long space = Position(entry, ' ');
  const long hyphen = Position(entry, '-');
  ParsedRange range;
  range.startText = std::string(CopyChars(entry, 1, space - 1));
  // The count is exact when the start fills all 15 characters: with a 13-character end, length is
  // 31 and the first space is at 16, giving 13. A shorter start puts that space earlier, so the
  // count is larger.
  range.endText = std::string(CopyChars(entry, hyphen + 2, length - space - 2));
  range.a = CheckedOctet(range.startText, 1);
  range.b = CheckedOctet(range.startText, 2);
  range.c = CheckedOctet(range.startText, 3);
  range.d = CheckedOctet(range.startText, 4);
  range.e3 = CheckedOctet(range.endText, 3);
  range.e4 = CheckedOctet(range.endText, 4);
  return range;
}

std::vector<std::uint32_t> RangeAddresses(const ParsedRange& range) {
  const std::uint32_t block = (static_cast<std::uint32_t>(range.a) << 24) | (static_cast<std::uint32_t>(range.b) << 16);
  const int last = range.e3 * 256 + range.e4;
  int c = range.c;
  int d = range.d;
  std::vector<std::uint32_t> addresses;
  // From 0.254 to 1.1, last is 257 and the walk yields 254, 255, 256 and 257.
  do {
    addresses.push_back(block | static_cast<std::uint32_t>(c * 256 + d));
    if (++d > 255) {
      d = 0;
      ++c;
    }
  } while (c * 256 + d <= last);
  return addresses;
}

std::int64_t RangeSize(const ParsedRange& range) {
  const int first = range.c * 256 + range.d;
  const int last = range.e3 * 256 + range.e4;
  // Matches the walk above, which yields the start before it tests the end.
  return last < first ? 1 : last - first + 1;
}

std::string AddressText(std::uint32_t address) {
  return DottedText(FirstOctet(address), SecondOctet(address), ThirdOctet(address), FourthOctet(address));
}

std::uint32_t ParseAddress(std::string_view dotted) {
  std::uint32_t value = 0;
  // The fourth part runs to the end of the text, so a fifth octet makes it fail to convert.
  for (int part = 1; part <= 4; ++part) value = (value << 8) | static_cast<std::uint32_t>(CheckedOctet(dotted, part));
  return value;
}

}  // namespace vantrel
