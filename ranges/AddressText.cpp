#include "ranges/AddressText.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace vantrel {
namespace {

std::string ConversionMessage(const std::string& text, ConversionError::Reason reason) {
  if (reason == ConversionError::Reason::OctetOutOfRange)
    return "'" + text + "' is not an address octet (0 to 255)";
  return "'" + text + "' is not a valid integer value";
}

// 1-based position of the first `ch` at or after `from` (1-based); 0 when there is none.
std::size_t PosFrom(std::string_view text, char ch, std::size_t from) {
  if (from == 0) from = 1;
  if (from > text.size()) return 0;
  const auto found = text.find(ch, from - 1);
  return found == std::string_view::npos ? 0 : found + 1;
}

}  // namespace

std::string_view CopyChars(std::string_view text, long start, long count) {
  if (start < 1) start = 1;
  if (count <= 0 || static_cast<std::size_t>(start) > text.size()) return {};
  return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

ConversionError::ConversionError(std::string text, Reason reason)
    : std::runtime_error(ConversionMessage(text, reason)), text_(std::move(text)), reason_(reason) {}

int StrToInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    throw ConversionError(std::string(text));
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) throw ConversionError(std::string(text));
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw ConversionError(std::string(text));
  return static_cast<int>(value);
}

std::string FormatStr(std::string_view format, std::span<const int> values, int lastIndex) {
  constexpr std::size_t kBufferLimit = 1023;
  const auto usable = std::min<std::size_t>(values.size(), static_cast<std::size_t>(std::max(lastIndex + 1, 0)));
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size() && out.size() < kBufferLimit; ++i) {
    const char ch = format[i];
    if (ch != '%' || i + 1 >= format.size()) {
      out.push_back(ch);
      continue;
    }
    const char conversion = format[++i];
    if (conversion == '%') {
      out.push_back('%');
      continue;
    }
    if (next >= usable) throw std::invalid_argument("FormatStr: more conversions than values");
    char piece[16];
    const int value = values[next++];
    switch (conversion) {
      case 'd': std::snprintf(piece, sizeof piece, "%d", value); break;
      case 'u': std::snprintf(piece, sizeof piece, "%u", static_cast<unsigned>(value)); break;
      case 'x': std::snprintf(piece, sizeof piece, "%x", static_cast<unsigned>(value)); break;
      case 'X': std::snprintf(piece, sizeof piece, "%X", static_cast<unsigned>(value)); break;
      default: throw std::invalid_argument(std::string("FormatStr: unsupported conversion %") + conversion);
    }
    out += piece;
  }
  if (out.size() > kBufferLimit) out.resize(kBufferLimit);
  return out;
}

std::string FormatEntryValue(std::uint32_t value) {
  const int octets[] = {FirstOctet(value), SecondOctet(value), ThirdOctet(value), FourthOctet(value)};
  return FormatStr("%d.%d.%d.%d", octets, 3);
}

std::string DottedText(int a, int b, int c, int d) {
  return std::to_string(a) + '.' + std::to_string(b) + '.' + std::to_string(c) + '.' + std::to_string(d);
}

int GetOctet(std::string_view text, int partNumber) {
  if (partNumber < 1 || partNumber > 4) return 999;
  const long p1 = static_cast<long>(PosFrom(text, '.', 1));
  const long p2 = static_cast<long>(PosFrom(text, '.', static_cast<std::size_t>(p1 + 1)));
  const long p3 = static_cast<long>(PosFrom(text, '.', static_cast<std::size_t>(p2 + 1)));
  const long length = static_cast<long>(text.size());
  std::string_view part;
  switch (partNumber) {
    case 1: part = CopyChars(text, 1, p1 - 1); break;
    case 2: part = CopyChars(text, p1 + 1, p2 - p1 - 1); break;
    case 3: part = CopyChars(text, p2 + 1, p3 - p2 - 1); break;
    default: part = CopyChars(text, p3 + 1, length - p3); break;
  }
  return StrToInt(part);
}

std::string IPSortKey(std::string_view dotted) {
  std::string key;
  for (int part = 1; part <= 4; ++part) {
    const std::string octet = std::to_string(GetOctet(dotted, part));
    if (octet.size() < 3) key.append(3 - octet.size(), '0');
    key += octet;
  }
  return key;
}

}  // namespace vantrel
