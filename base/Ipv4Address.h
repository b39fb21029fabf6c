// An IPv4 address as a value: its 32-bit number, octet 1 in the top byte (host byte order).
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace vantrel {

class Ipv4Address {
 public:
  constexpr Ipv4Address() = default;
  constexpr explicit Ipv4Address(std::uint32_t value) : value_(value) {}
  static constexpr Ipv4Address FromOctets(int a, int b, int c, int d) {
    return Ipv4Address((std::uint32_t(a & 255) << 24) | (std::uint32_t(b & 255) << 16) | (std::uint32_t(c & 255) << 8) |
                       std::uint32_t(d & 255));
  }
  constexpr std::uint32_t Value() const { return value_; }
  // Octet 1..4, octet 1 being the leftmost in dotted text.
  constexpr int Octet(int n) const { return static_cast<int>((value_ >> (8 * (4 - n))) & 255); }
  // Dotted decimal text without leading zeros, e.g. "192.168.0.10".
  std::string ToString() const;

  friend constexpr auto operator<=>(Ipv4Address, Ipv4Address) = default;

 private:
  std::uint32_t value_ = 0;
};

}  // namespace vantrel
