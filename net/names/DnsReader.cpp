/*
 * Decodes a DNS message with one cursor that moves forward as fields are consumed. The fixed-size
 * reads compare the bytes left with what they need before touching the message, and the header is
 * read as one such block. Name follows compression pointers with a separate position and commits
 * the cursor only once the root's zero byte is reached; SkipName just walks the cursor itself.
 */
#include "net/names/DnsReader.h"

#include "base/ByteOrder.h"

namespace vantrel {
namespace {

constexpr std::size_t kLongestName = 255;  // in wire form, length bytes included
// Labels SkipName steps over at most: more than a name of 255 bytes can hold.
constexpr int kMostSkippedLabels = 128;

}  // namespace

std::optional<std::uint8_t> DnsReader::Byte() {
  if (offset_ >= message_.size()) return std::nullopt;
  return message_[offset_++];
}

std::optional<std::uint16_t> DnsReader::Word() {
  // The first test keeps the unsigned subtraction from wrapping when At has set an offset past the
  // end.
  if (offset_ > message_.size() || message_.size() - offset_ < 2) return std::nullopt;
  const std::uint16_t value = ReadBigEndian16(message_, offset_);
  offset_ += 2;
  return value;
}

std::optional<std::span<const std::uint8_t>> DnsReader::Bytes(std::size_t count) {
  if (offset_ > message_.size() || message_.size() - offset_ < count) return std::nullopt;
  const auto field = message_.subspan(offset_, count);
  offset_ += count;
  return field;
}

std::optional<DnsHeader> DnsReader::Header() {
  const auto fields = Bytes(kDnsHeaderSize);
  if (!fields) return std::nullopt;
  return DnsHeader{ReadBigEndian16(*fields, 0), ReadBigEndian16(*fields, 2), ReadBigEndian16(*fields, 4),
                   ReadBigEndian16(*fields, 6), ReadBigEndian16(*fields, 8), ReadBigEndian16(*fields, 10)};
}

std::optional<std::string> DnsReader::Name() {
  std::string text;
  std::optional<std::size_t> end;  // set by the first pointer: the name ends there in place
  std::size_t position = offset_;
  std::size_t runStart = offset_;
  std::size_t wireLength = 0;
  while (position < message_.size()) {
    const std::uint8_t length = message_[position];
    if ((length & kDnsPointerBits) == kDnsPointerBits) {
      if (position + 1 >= message_.size()) return std::nullopt;
      // The low 14 bits are the target: C0 0C leads to byte 12 of the message.
      const std::size_t target = ((length & ~kDnsPointerBits) << 8) | message_[position + 1];
      if (!end) end = position + 2;
      if (target >= runStart) return std::nullopt;
      position = runStart = target;
      continue;
    }
    if ((length & kDnsPointerBits) != 0) return std::nullopt;
    // Pointers add nothing here: "a.b" counts 2 + 2 + 1 = 5 bytes, however it is split up in the
    // message.
    wireLength += 1 + length;
    if (wireLength > kLongestName) return std::nullopt;
    if (length == 0) {
      // With no pointer, the name ends after its zero byte; with one, it ends two bytes past that
      // first pointer's start, wherever the labels went on.
      offset_ = end.value_or(position + 1);
      return text;
    }
    if (message_.size() - position - 1 < length) return std::nullopt;
    if (!text.empty()) text += '.';
    text.append(reinterpret_cast<const char*>(message_.data() + position + 1), length);
    position += 1 + length;
  }
  return std::nullopt;
}

bool DnsReader::SkipName() {
  for (int labels = 0; labels < kMostSkippedLabels; ++labels) {
    const auto length = Byte();
    if (!length) return false;
    if (*length == 0) return true;
    if ((*length & kDnsPointerBits) == kDnsPointerBits) return Byte().has_value();
    if ((*length & kDnsPointerBits) != 0) return false;
    if (!Skip(*length)) return false;
  }
  return false;
}

}  // namespace vantrel
