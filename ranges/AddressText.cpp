#include "ranges/AddressText.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace vantrel {
namespace {

// The start address fills this many characters of an entry, padded with spaces.
constexpr std::size_t kStartWidth = 15;
constexpr std::string_view kSeparator = " - ";

std::string ConversionMessage(const std::string& text, ConversionError::Reason reason) {
  if (reason == ConversionError::Reason::OctetOutOfRange) return "'" + text + "' is not an address octet (0 to 255)";
  return "'" + text + "' is not a valid integer value";
}

// Up to `count` characters from 0-based `start`; empty where that lies outside the text.
std::string_view Cut(std::string_view text, std::size_t start, std::ptrdiff_t count) {
  if (count <= 0 || start >= text.size()) return {};
  return text.substr(start, static_cast<std::size_t>(count));
}

// 0-based index of the first `ch` at or after `from`, or -1 when there is none.
std::ptrdiff_t Find(std::string_view text, char ch, std::ptrdiff_t from) {
  const auto found = text.find(ch, static_cast<std::size_t>(from));
  return found == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(found);
}

// The four parts of dotted text: before the first ".", between it and the next, between that and
// the next, and after the third. Each search starts just after the dot found before it (at the
// start of the text when that one is missing), so text with fewer dots gives empty or repeated
// parts that then fail to convert.
std::array<std::string_view, 4> DottedParts(std::string_view text) {
  const std::ptrdiff_t dot1 = Find(text, '.', 0);
  const std::ptrdiff_t dot2 = Find(text, '.', dot1 + 1);
  const std::ptrdiff_t dot3 = Find(text, '.', dot2 + 1);
  const auto length = static_cast<std::ptrdiff_t>(text.size());
  return {Cut(text, 0, dot1), Cut(text, static_cast<std::size_t>(dot1 + 1), dot2 - dot1 - 1),
          Cut(text, static_cast<std::size_t>(dot2 + 1), dot3 - dot2 - 1),
          Cut(text, static_cast<std::size_t>(dot3 + 1), length - dot3 - 1)};
}

// The text without the spaces at either end.
std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Dotted text with spaces around it, or nothing when it is no address.
std::optional<Ipv4Address> AddressOrNothing(std::string_view text) {
  try {
    return ParseIpv4Address(TrimSpaces(text));
  } catch (const ConversionError&) {
    return std::nullopt;
  }
}

// The first and last address of the block of `bits` leading bits that holds `address`.
RangeArgument Block(Ipv4Address address, int bits) {
  const std::uint32_t hostMask = bits == 0 ? 0xFFFFFFFFu : (bits == 32 ? 0u : (0xFFFFFFFFu >> bits));
  return {Ipv4Address(address.Value() & ~hostMask), Ipv4Address(address.Value() | hostMask), bits};
}

int Octet(std::string_view part) {
  const int value = StrToInt(part);
  // Octets outside 0..255 would name addresses that do not exist, so they are refused like any
  // other malformed octet.
  if (value < 0 || value > 255) throw ConversionError(std::to_string(value), ConversionError::Reason::OctetOutOfRange);
  return value;
}

}  // namespace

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

std::optional<int> DecimalInRange(std::string_view text, int lowest, int highest) {
  if (!text.empty() && text.front() == '+') return std::nullopt;
  try {
    const int value = StrToInt(text);
    if (value < lowest || value > highest) return std::nullopt;
    return value;
  } catch (const ConversionError&) {
    return std::nullopt;
  }
}

Ipv4Address ParseIpv4Address(std::string_view dotted) {
  const auto parts = DottedParts(dotted);
  const int a = Octet(parts[0]);
  const int b = Octet(parts[1]);
  const int c = Octet(parts[2]);
  const int d = Octet(parts[3]);
  return Ipv4Address::FromOctets(a, b, c, d);
}

std::string RangeEntryText(const AddressRange& range) {
  std::string entry = range.Start().ToString();
  if (entry.size() < kStartWidth) entry.append(kStartWidth - entry.size(), ' ');
  entry += kSeparator;
  entry += range.End().ToString();
  return entry;
}

AddressRange ParseRangeEntry(std::string_view entry) {
  const auto length = static_cast<std::ptrdiff_t>(entry.size());
  const std::ptrdiff_t space = Find(entry, ' ', 0);
  const std::ptrdiff_t hyphen = Find(entry, '-', 0);
  const std::string_view startText = Cut(entry, 0, space);
  // The end begins after the "-" and the character that follows it (the separator's space). Its
  // length is counted from the first space, which for any entry this program writes reaches
  // exactly the end of the text.
  const std::string_view endText = Cut(entry, static_cast<std::size_t>(hyphen + 2), length - space - 3);

  const auto start = DottedParts(startText);
  const int a = Octet(start[0]);
  const int b = Octet(start[1]);
  const int c = Octet(start[2]);
  const int d = Octet(start[3]);
  const auto end = DottedParts(endText);
  const int endC = Octet(end[2]);
  const int endD = Octet(end[3]);
  return AddressRange(Ipv4Address::FromOctets(a, b, c, d), Ipv4Address::FromOctets(a, b, endC, endD));
}

std::variant<RangeArgument, RangeArgumentError> ParseRangeArgument(std::string_view text) {
  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    const auto address = AddressOrNothing(text.substr(0, slash));
    if (!address) return RangeArgumentError::NotAnAddress;
    const auto bits = DecimalInRange(TrimSpaces(text.substr(slash + 1)), 0, 32);
    if (!bits) return RangeArgumentError::BadPrefix;
    return Block(*address, *bits);
  }
  if (const auto hyphen = text.find('-'); hyphen != std::string_view::npos) {
    const auto start = AddressOrNothing(text.substr(0, hyphen));
    if (!start) return RangeArgumentError::NotAnAddress;
    const std::string_view endText = TrimSpaces(text.substr(hyphen + 1));
    if (endText.find('.') != std::string_view::npos) {
      const auto end = AddressOrNothing(endText);
      if (!end) return RangeArgumentError::NotAnAddress;
      return RangeArgument{*start, *end, std::nullopt};
    }
    const auto last = DecimalInRange(endText, 0, 255);
    if (!last) return RangeArgumentError::BadLastOctet;
    return RangeArgument{*start, Ipv4Address::FromOctets(start->Octet(1), start->Octet(2), start->Octet(3), *last),
                         std::nullopt};
  }
  const auto address = AddressOrNothing(text);
  if (!address) return RangeArgumentError::NotAnAddress;
  return RangeArgument{*address, *address, std::nullopt};
}

}  // namespace vantrel
