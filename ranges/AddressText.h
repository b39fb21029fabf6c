// Text forms of IPv4 addresses: dotted text, the 32-bit entry value of the address fields,
// and the 12-character comparison key used to order addresses.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel {

// Raised when text that should be a decimal integer (an octet, a count) is not one,
// or when an octet lies outside 0..255. Text() is the offending text as found.
class ConversionError : public std::runtime_error {
 public:
  enum class Reason { NotAnInteger, OctetOutOfRange };
  explicit ConversionError(std::string text, Reason reason = Reason::NotAnInteger);
  const std::string& Text() const { return text_; }
  Reason GetReason() const { return reason_; }

 private:
  std::string text_;
  Reason reason_;
};

// Up to `count` characters from 1-based position `start`; empty where that lies outside the text.
// Address and range texts are laid out in character positions, so they are cut with this.
std::string_view CopyChars(std::string_view text, long start, long count);

// Strict decimal conversion: optional sign and digits only, within int range.
int StrToInt(std::string_view text);

// Fills a printf-style template from integer values (values[0..lastIndex]). Only %d, %u, %x,
// %X and %% are understood; the result is capped at 1023 bytes like the fixed buffer it replaces.
std::string FormatStr(std::string_view format, std::span<const int> values, int lastIndex);

// The four octets of an entry value (octet 1 in the top byte).
constexpr int FirstOctet(std::uint32_t value) { return static_cast<int>((value >> 24) & 255); }
constexpr int SecondOctet(std::uint32_t value) { return static_cast<int>((value >> 16) & 255); }
constexpr int ThirdOctet(std::uint32_t value) { return static_cast<int>((value >> 8) & 255); }
constexpr int FourthOctet(std::uint32_t value) { return static_cast<int>(value & 255); }

// Dotted text of an entry value, through FormatStr("%d.%d.%d.%d"). A blank field (0) gives "0.0.0.0".
std::string FormatEntryValue(std::uint32_t value);

// Dotted text of four octets, each in plain decimal.
std::string DottedText(int a, int b, int c, int d);

// Octet partNumber (1..4) of dotted text; 999 for any other part number.
// Throws ConversionError when the chosen characters are not an integer.
int GetOctet(std::string_view text, int partNumber);

// 12-character key: each octet zero-padded to three digits. Keys of valid addresses compare
// byte-wise in numeric order.
std::string IPSortKey(std::string_view dotted);

}  // namespace vantrel
