// Text forms of addresses and ranges: dotted address text and the range entry, the text of one
// range in the range list, the settings file and the command line. Every entry text is produced
// and read here.
//
// A range entry is the start's dotted text, spaces that bring it to 15 characters, " - ", and the
// end's dotted text: "192.168.0.1     - 192.168.0.254".
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "base/AddressRange.h"
#include "base/Ipv4Address.h"

namespace vantrel {

// Raised when text that should be a decimal integer (an octet, a count) is not one, or when an
// octet lies outside 0..255. Text() is the offending text as found.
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

// Strict decimal conversion: an optional sign and digits only, within int range. Throws
// ConversionError otherwise.
int StrToInt(std::string_view text);

// A whole decimal number from `lowest` to `highest`, read with StrToInt but without a leading "+";
// nullopt for anything else.
std::optional<int> DecimalInRange(std::string_view text, int lowest, int highest);

// Dotted text to an address. The text is cut at its first three "." into four parts, each of
// which must be a decimal integer from 0 to 255; a fifth part stays attached to the fourth, which
// then fails to convert. Throws ConversionError naming the first part that fails.
Ipv4Address ParseIpv4Address(std::string_view dotted);

// The entry text of a range. At most 33 characters.
std::string RangeEntryText(const AddressRange& range);

// Reads an entry text, also one edited by hand: the start is everything before the first space,
// the end everything from two characters after the first "-" on. The start's four octets and the
// end's last two are read, in that order; the end's first two octets are not read, and the range
// takes them from the start. Throws ConversionError for the first octet that is not an integer
// from 0 to 255.
AddressRange ParseRangeEntry(std::string_view entry);

// Start and end address of one range as a command line gives it: "a.b.c.d - a.b.c.e" (one
// argument, as the range list shows it), "a.b.c.d-a.b.c.e", "a.b.c.d-e" (the end shares the
// start's first three octets), "a.b.c.d", or "a.b.c.d/n" (the whole block). Spaces around each
// part are ignored. Nothing here checks the order or the size of the range; Add's rules do that.
struct RangeArgument {
  Ipv4Address start;
  Ipv4Address end;
  std::optional<int> prefixLength;  // "/n" forms only
};

// Why text is none of those forms.
enum class RangeArgumentError {
  NotAnAddress,  // an address part is not dotted text of four octets
  BadPrefix,     // "/n" with n not a whole number from 0 to 32
  BadLastOctet,  // "a.b.c.d-e" with e not a whole number from 0 to 255
};

std::variant<RangeArgument, RangeArgumentError> ParseRangeArgument(std::string_view text);

}  // namespace vantrel
