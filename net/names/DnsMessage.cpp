#include "net/names/DnsMessage.h"

#include <array>
#include <charconv>

#include "net/names/DnsReader.h"
#include "net/names/DnsWriter.h"
#include "net/names/NameText.h"

namespace vantrel {
namespace {

constexpr std::uint16_t kTypePtr = 12;
constexpr std::string_view kReverseSuffix = ".in-addr.arpa";

// DNS names compare without regard to ASCII case, and a server may return the question in other
// capitals. Other bytes must match exactly, whatever the locale.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The one question of a message; the reader is left where the question section ends.
struct Question {
  std::string name;
  std::uint16_t type = 0;
  std::uint16_t questionClass = 0;
};

std::optional<Question> ReadQuestion(const DnsHeader& header, DnsReader& reader) {
  if (header.questions != 1) return std::nullopt;
  auto name = reader.Name();
  const auto type = reader.Word();
  const auto questionClass = reader.Word();
  if (!name || !type || !questionClass) return std::nullopt;
  return Question{std::move(*name), *type, *questionClass};
}

struct Record {
  std::string owner;
  std::uint16_t type = 0;
  std::uint16_t recordClass = 0;
  // Offsets into the message, not a copy of the data: a name in the data may be compressed,
  // pointing back to labels earlier in the message.
  std::size_t dataStart = 0;
  std::size_t dataEnd = 0;
};

// A resource record; the reader is left after its data.
std::optional<Record> ReadRecord(DnsReader& reader) {
  auto owner = reader.Name();
  const auto type = reader.Word();
  const auto recordClass = reader.Word();
  // The time to live is four bytes that no caller needs, but they must be stepped over to reach
  // the data length.
  const bool ttl = reader.Skip(4);
  const auto dataLength = reader.Word();
  if (!owner || !type || !recordClass || !ttl || !dataLength) return std::nullopt;
  const std::size_t dataStart = reader.Offset();
  if (!reader.Skip(*dataLength)) return std::nullopt;
  return Record{std::move(*owner), *type, *recordClass, dataStart, reader.Offset()};
}

std::optional<Ipv4Address> AddressOfReverseName(std::string_view name) {
  // The length test comes first, since the subtraction would wrap around for a name shorter than
  // the suffix. It also refuses the bare suffix, which has no labels.
  if (name.size() <= kReverseSuffix.size() ||
      !SameNameIgnoringCase(name.substr(name.size() - kReverseSuffix.size()), kReverseSuffix))
    return std::nullopt;
  name.remove_suffix(kReverseSuffix.size());
  std::array<int, 4> octets{};
  for (int i = 3; i >= 0; --i) {
    const auto dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    const auto [end, error] = std::from_chars(label.data(), label.data() + label.size(), octets[i]);
    if (error != std::errc() || end != label.data() + label.size() || label.empty() || label.size() > 3 ||
        octets[i] > 255)
      return std::nullopt;
    // Only the fourth label may lack a dot after it, and it must: "3.2.1" runs out of dots at the
    // third label and "5.4.3.2.1" still has one at the fourth, so both are refused.
    if ((i == 0) != (dot == std::string_view::npos)) return std::nullopt;
    if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
  }
  return Ipv4Address::FromOctets(octets[0], octets[1], octets[2], octets[3]);
}

}  // namespace

std::string ReverseName(Ipv4Address address) {
  return std::to_string(address.Octet(4)) + '.' + std::to_string(address.Octet(3)) + '.' +
         std::to_string(address.Octet(2)) + '.' + std::to_string(address.Octet(1)) + std::string(kReverseSuffix);
}

std::vector<std::uint8_t> BuildPtrQuery(std::uint16_t id, Ipv4Address address, Recursion recursion) {
  std::vector<std::uint8_t> query;
  AppendWord(query, id);
  AppendWord(query, recursion == Recursion::Desired ? kDnsFlagRecursionDesired : 0);  // a standard query
  AppendWord(query, 1);                                                               // one question
  // The counts of answer, authority and additional records, all zero in a query. They complete the
  // 12-byte header, so the question has to come next.
  AppendWord(query, 0);
  AppendWord(query, 0);
  AppendWord(query, 0);
  AppendDnsName(query, ReverseName(address));
  AppendWord(query, kTypePtr);
  AppendWord(query, kDnsClassInternet);
  return query;
}

std::string ParsePtrAnswer(std::span<const std::uint8_t> answer, std::uint16_t id, Ipv4Address address) {
  const auto response = ReadPtrResponse(answer, id, address);
  return response ? response->name : std::string();
}

std::optional<PtrResponse> ReadPtrResponse(std::span<const std::uint8_t> answer, std::uint16_t id,
                                           Ipv4Address address) {
  DnsReader reader(answer);
  const auto header = reader.Header();
  // The id alone is only 16 bits, so the question is compared as well: a late answer about another
  // address that happens to share the id is not taken for this one.
  if (!header || header->id != id || !header->IsResponse() || header->Opcode() != 0) return std::nullopt;
  const auto question = ReadQuestion(*header, reader);
  if (!question || question->type != kTypePtr || question->questionClass != kDnsClassInternet ||
      !SameNameIgnoringCase(question->name, ReverseName(address)))
    return std::nullopt;
  const int rcode = header->Rcode();
  // "No such name" is a definite answer and gives a plain empty response. Any other error code
  // sets the first field, so that the caller can tell a failing server from an address without a
  // name.
  if (rcode == kDnsRcodeNameError) return PtrResponse{};
  if (rcode != 0) return PtrResponse{true, {}};
  // Every record the header counts must be there and well formed; the first PTR record for the
  // question's name gives the name. A response with its "truncated" bit set is read as it is,
  // with no second try over TCP: a PTR record fits a datagram many times over.
  std::optional<Record> named;
  // The loop goes on after a match, because an unreadable record further on still discards the
  // name. A PTR record with another owner, as found behind a CNAME, is passed over.
  for (unsigned i = 0; i < header->answers; ++i) {
    auto record = ReadRecord(reader);
    if (!record) return PtrResponse{};
    if (!named && record->type == kTypePtr && record->recordClass == kDnsClassInternet &&
        SameNameIgnoringCase(record->owner, question->name))
      named = std::move(record);
  }
  if (!named) return PtrResponse{};
  DnsReader data = reader.At(named->dataStart);
  const auto target = data.Name();
  // The name must fill the record's data exactly; one that ends before or after the stated length
  // is not used.
  if (!target || data.Offset() != named->dataEnd) return PtrResponse{};
  return PtrResponse{false, DnsNameText(*target)};
}

namespace {

// Shared by the two parsers below; `response` says which direction the message must have. Neither
// the error code nor the records are looked at, so a response that reports an error still gives
// its question.
std::optional<PtrQuestion> ParsePtrQuestion(std::span<const std::uint8_t> message, bool response) {
  DnsReader reader(message);
  const auto header = reader.Header();
  if (!header || header->IsResponse() != response || header->Opcode() != 0) return std::nullopt;
  const auto question = ReadQuestion(*header, reader);
  if (!question || question->type != kTypePtr) return std::nullopt;
  const auto address = AddressOfReverseName(question->name);
  if (!address) return std::nullopt;
  return PtrQuestion{header->id, *address};
}

}  // namespace

std::optional<PtrQuestion> ParsePtrQuery(std::span<const std::uint8_t> query) { return ParsePtrQuestion(query, false); }

std::optional<PtrQuestion> ParsePtrResponseQuestion(std::span<const std::uint8_t> response) {
  return ParsePtrQuestion(response, true);
}

}  // namespace vantrel
