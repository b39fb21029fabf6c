// Reading the wire form that DNS, multicast DNS and NetBIOS name service messages share (RFC 1035,
// 4.1; RFC 1002, 4.2): a header, then names and fields in network byte order. Every read is
// checked against the end of the message, so a datagram from anyone can be read without reading
// past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantrel {

// The header's size and the flags read from it (RFC 1035, 4.1.1).
constexpr std::size_t kDnsHeaderSize = 12;
constexpr std::uint16_t kDnsFlagResponse = 0x8000;
constexpr std::uint16_t kDnsFlagAuthoritative = 0x0400;
constexpr std::uint16_t kDnsFlagRecursionDesired = 0x0100;
constexpr std::uint16_t kDnsRcodeNameError = 3;
constexpr std::uint16_t kDnsClassInternet = 1;
// The top two bits of a label's length byte: both set for a compression pointer (RFC 1035,
// 4.1.4), any other non-zero value for extended label types, of which none is defined.
constexpr std::uint8_t kDnsPointerBits = 0xC0;

struct DnsHeader {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::uint16_t questions = 0;
  std::uint16_t answers = 0;
  std::uint16_t authorities = 0;
  std::uint16_t additionals = 0;

  bool IsResponse() const { return (flags & kDnsFlagResponse) != 0; }
  int Opcode() const { return (flags >> 11) & 0x0F; }
  int Rcode() const { return flags & 0x0F; }
};

class DnsReader {
 public:
  explicit DnsReader(std::span<const std::uint8_t> message, std::size_t offset = 0)
      : message_(message), offset_(offset) {}

  // Where the next read starts.
  std::size_t Offset() const { return offset_; }
  // A reader of the same message from `offset` (where a record's data starts, say).
  DnsReader At(std::size_t offset) const { return DnsReader(message_, offset); }

  // Each read moves past what it read; nullopt (or false) when the message ends first, and the
  // offset is then not to be relied on.
  std::optional<std::uint8_t> Byte();
  std::optional<std::uint16_t> Word();
  std::optional<std::span<const std::uint8_t>> Bytes(std::size_t count);
  bool Skip(std::size_t count) { return Bytes(count).has_value(); }
  std::optional<DnsHeader> Header();

  // The name here, its labels joined by dots as their bytes are, following compression
  // pointers; the reader moves past the name in place (past its first pointer, if any). Each
  // pointer must lead before the run of labels it was reached from, so a chain of them always
  // ends, and the name may not exceed 255 bytes in wire form. nullopt for anything cut short or
  // malformed.
  std::optional<std::string> Name();
  // Steps over the name here without reading it: labels up to the root's zero byte, or up to a
  // compression pointer, which ends the name in place (where it leads is not looked at).
  bool SkipName();

 private:
  std::span<const std::uint8_t> message_;
  std::size_t offset_ = 0;
};

}  // namespace vantrel
