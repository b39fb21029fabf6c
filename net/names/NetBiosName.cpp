#include "net/names/NetBiosName.h"

#include <optional>
#include <string_view>

#include "base/ByteOrder.h"
#include "net/names/NameText.h"

namespace vantrel {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kTypeNodeStatus = 0x0021;
constexpr std::uint16_t kClassInternet = 0x0001;
constexpr std::uint16_t kFlagResponse = 0x8000;
// Name flags of a node status entry.
constexpr std::uint16_t kNameGroup = 0x8000;
constexpr std::uint16_t kNameInConflict = 0x0800;
// A name entry: 15 name bytes, the suffix byte, two flag bytes.
constexpr std::size_t kEntrySize = 18;
constexpr std::size_t kNameBytes = 15;
constexpr std::uint8_t kWorkstationSuffix = 0x00;

// Reads big-endian fields from a datagram; every read is checked against its end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint8_t> Byte() {
    if (offset_ >= bytes_.size()) return std::nullopt;
    return bytes_[offset_++];
  }
  std::optional<std::uint16_t> Word() {
    if (bytes_.size() - offset_ < 2) return std::nullopt;
    const std::uint16_t value = ReadBigEndian16(bytes_, offset_);
    offset_ += 2;
    return value;
  }
  std::optional<std::span<const std::uint8_t>> Bytes(std::size_t count) {
    if (bytes_.size() - offset_ < count) return std::nullopt;
    const auto part = bytes_.subspan(offset_, count);
    offset_ += count;
    return part;
  }
  // Steps over an encoded name: labels up to a zero length byte, or a compression pointer,
  // which ends the name in place.
  bool SkipName() {
    for (int labels = 0; labels < 128; ++labels) {
      const auto length = Byte();
      if (!length) return false;
      if (*length == 0) return true;
      if ((*length & 0xC0) == 0xC0) return Byte().has_value();
      if ((*length & 0xC0) != 0) return false;
      if (!Bytes(*length)) return false;
    }
    return false;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

// The first-level encoding of a 16-byte NetBIOS name (RFC 1001, 14.1): each half byte becomes
// 'A' plus its value.
void AppendEncodedName(std::vector<std::uint8_t>& out, std::string_view name16) {
  out.push_back(32);
  for (const char c : name16) {
    const auto byte = static_cast<std::uint8_t>(c);
    out.push_back(static_cast<std::uint8_t>('A' + (byte >> 4)));
    out.push_back(static_cast<std::uint8_t>('A' + (byte & 0x0F)));
  }
  out.push_back(0);
}

void AppendWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Reads the header and steps to the first answer record's data; nullopt when the datagram is
// not a successful node status response to `transactionId`.
std::optional<std::span<const std::uint8_t>> NodeStatusData(Reader& reader, std::uint16_t transactionId) {
  const auto id = reader.Word();
  const auto flags = reader.Word();
  const auto questions = reader.Word();
  const auto answers = reader.Word();
  if (!reader.Bytes(4)) return std::nullopt;  // authority and additional counts
  if (*id != transactionId || (*flags & kFlagResponse) == 0) return std::nullopt;
  const int opcode = (*flags >> 11) & 0x0F;
  const int rcode = *flags & 0x0F;
  if (opcode != 0 || rcode != 0 || *answers == 0) return std::nullopt;
  for (unsigned i = 0; i < *questions; ++i)
    if (!reader.SkipName() || !reader.Bytes(4)) return std::nullopt;
  if (!reader.SkipName()) return std::nullopt;
  const auto type = reader.Word();
  const auto recordClass = reader.Word();
  const auto ttl = reader.Bytes(4);
  const auto length = reader.Word();
  if (!length || *type != kTypeNodeStatus || *recordClass != kClassInternet || !ttl) return std::nullopt;
  return reader.Bytes(*length);
}

}  // namespace

std::vector<std::uint8_t> BuildNodeStatusQuery(std::uint16_t transactionId) {
  std::vector<std::uint8_t> query;
  query.reserve(kHeaderSize + 34 + 4);
  AppendWord(query, transactionId);
  AppendWord(query, 0);  // a query, no broadcast, no recursion
  AppendWord(query, 1);  // one question
  AppendWord(query, 0);
  AppendWord(query, 0);
  AppendWord(query, 0);
  AppendEncodedName(query, std::string_view("*\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  AppendWord(query, kTypeNodeStatus);
  AppendWord(query, kClassInternet);
  return query;
}

std::string ParseNodeStatusAnswer(std::span<const std::uint8_t> answer, std::uint16_t transactionId) {
  if (answer.size() < kHeaderSize) return {};
  Reader message(answer);
  const auto data = NodeStatusData(message, transactionId);
  if (!data) return {};
  Reader table(*data);
  const auto count = table.Byte();
  if (!count || data->size() - 1 < *count * kEntrySize) return {};
  for (unsigned i = 0; i < *count; ++i) {
    const auto name = *table.Bytes(kNameBytes);
    const auto suffix = *table.Byte();
    const auto flags = *table.Word();
    if (suffix != kWorkstationSuffix || (flags & (kNameGroup | kNameInConflict)) != 0) continue;
    return NetBiosNameText(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  }
  return {};
}

}  // namespace vantrel

