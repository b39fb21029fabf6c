// Big-endian (network byte order) numbers at byte offsets of a packet. The caller checks that
// the packet is long enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantrel {

inline std::uint16_t ReadBigEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

inline std::uint32_t ReadBigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         std::uint32_t{bytes[at + 3]};
}

inline void WriteBigEndian16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

inline void WriteBigEndian32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  WriteBigEndian16(bytes, at, static_cast<std::uint16_t>(value >> 16));
  WriteBigEndian16(bytes, at + 2, static_cast<std::uint16_t>(value & 0xFFFF));
}

}  // namespace vantrel
