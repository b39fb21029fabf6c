// Text forms of addresses and ranges: dotted address text and the range entry, the text of one
// range in the range list, the settings file and the command line. Every entry text is produced
// and read here.
//
// A range entry is the start's dotted text, spaces that bring it to 15 characters, " - ", and the
// end's dotted text: "192.168.0.1     - 192.168.0.254".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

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

}  // namespace vantrel
