#include "net/names/NetBiosName.h"

#include <optional>
#include <string_view>

#include "net/names/DnsReader.h"
#include "net/names/DnsWriter.h"
#include "net/names/NameText.h"

namespace vantrel {
namespace {

constexpr std::uint16_t kTypeNodeStatus = 0x0021;
// Name flags of a node status entry.
constexpr std::uint16_t kNameGroup = 0x8000;
constexpr std::uint16_t kNameInConflict = 0x0800;
// A name entry: 15 name bytes, the suffix byte, two flag bytes.
constexpr std::size_t kEntrySize = 18;
constexpr std::size_t kNameBytes = 15;
constexpr std::uint8_t kWorkstationSuffix = 0x00;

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

// Reads the header and steps to the first answer record's data; nullopt when the datagram is
// not a successful node status response to `transactionId`.
std::optional<std::span<const std::uint8_t>> NodeStatusData(DnsReader& reader, std::uint16_t transactionId) {
  const auto header = reader.Header();
  if (!header || header->id != transactionId || !header->IsResponse()) return std::nullopt;
  if (header->Opcode() != 0 || header->Rcode() != 0 || header->answers == 0) return std::nullopt;
  for (unsigned i = 0; i < header->questions; ++i)
    if (!reader.SkipName() || !reader.Skip(4)) return std::nullopt;
  if (!reader.SkipName()) return std::nullopt;
  const auto type = reader.Word();
  const auto recordClass = reader.Word();
  const bool ttl = reader.Skip(4);
  const auto length = reader.Word();
  if (!length || *type != kTypeNodeStatus || *recordClass != kDnsClassInternet || !ttl) return std::nullopt;
  return reader.Bytes(*length);
}

}  // namespace

std::vector<std::uint8_t> BuildNodeStatusQuery(std::uint16_t transactionId) {
  std::vector<std::uint8_t> query;
  query.reserve(kDnsHeaderSize + 34 + 4);
  AppendWord(query, transactionId);
  AppendWord(query, 0);  // a query, no broadcast, no recursion
  AppendWord(query, 1);  // one question
  AppendWord(query, 0);
  AppendWord(query, 0);
  AppendWord(query, 0);
  AppendEncodedName(query, std::string_view("*\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  AppendWord(query, kTypeNodeStatus);
  AppendWord(query, kDnsClassInternet);
  return query;
}

std::string ParseNodeStatusAnswer(std::span<const std::uint8_t> answer, std::uint16_t transactionId) {
  DnsReader message(answer);
  const auto data = NodeStatusData(message, transactionId);
  if (!data) return {};
  DnsReader table(*data);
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
