#include "net/names/DnsMessage.h"

#include <array>
#include <charconv>
#include <stdexcept>

#include "base/ByteOrder.h"
#include "net/names/NameText.h"

namespace vantrel {
namespace {

// RFC 1035, 4.1: the header's size and fields, and the limits of names (2.3.4).
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kFlagResponse = 0x8000;
constexpr std::uint16_t kFlagAuthoritative = 0x0400;
constexpr std::uint16_t kFlagRecursionDesired = 0x0100;
constexpr std::uint16_t kRcodeNameError = 3;
constexpr std::uint16_t kTypePtr = 12;
constexpr std::uint16_t kClassInternet = 1;
constexpr std::size_t kLongestLabel = 63;
constexpr std::size_t kLongestName = 255;  // in wire form, length bytes included
constexpr std::uint8_t kPointerBits = 0xC0;
constexpr std::string_view kReverseSuffix = ".in-addr.arpa";
constexpr std::uint32_t kAnswerTtlSeconds = 60;

struct Header {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::uint16_t questions = 0;
  std::uint16_t answers = 0;
};

std::optional<Header> ReadHeader(std::span<const std::uint8_t> message) {
  if (message.size() < kHeaderSize) return std::nullopt;
  return Header{ReadBigEndian16(message, 0), ReadBigEndian16(message, 2), ReadBigEndian16(message, 4),
                ReadBigEndian16(message, 6)};
}

bool IsResponse(std::uint16_t flags) { return (flags & kFlagResponse) != 0; }
int Opcode(std::uint16_t flags) { return (flags >> 11) & 0x0F; }
int Rcode(std::uint16_t flags) { return flags & 0x0F; }

struct Name {
  std::string text;     // labels joined by dots, as their bytes are
  std::size_t end = 0;  // where the name ends in place (after its first pointer, if any)
};

// The name at `offset`, following compression pointers (RFC 1035, 4.1.4). Each pointer must
// lead before the run of labels it was reached from, so a chain of them always ends; the name
// may not exceed 255 bytes. nullopt for anything cut short or malformed.
std::optional<Name> ReadName(std::span<const std::uint8_t> message, std::size_t offset) {
  Name name;
  std::optional<std::size_t> end;
  std::size_t position = offset;
  std::size_t runStart = offset;
  std::size_t wireLength = 0;
  while (position < message.size()) {
    const std::uint8_t length = message[position];
    if ((length & kPointerBits) == kPointerBits) {
      if (position + 1 >= message.size()) return std::nullopt;
      const std::size_t target = ((length & ~kPointerBits) << 8) | message[position + 1];
      if (!end) end = position + 2;
      if (target >= runStart) return std::nullopt;
      position = runStart = target;
      continue;
    }
    if ((length & kPointerBits) != 0) return std::nullopt;  // extended label types: none defined
    wireLength += 1 + length;
    if (wireLength > kLongestName) return std::nullopt;
    if (length == 0) {
      name.end = end.value_or(position + 1);
      return name;
    }
    if (message.size() - position - 1 < length) return std::nullopt;
    if (!name.text.empty()) name.text += '.';
    name.text.append(reinterpret_cast<const char*>(message.data() + position + 1), length);
    position += 1 + length;
  }
  return std::nullopt;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void AppendWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void AppendEncodedName(std::vector<std::uint8_t>& out, std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  while (!name.empty()) {
    const std::string_view label = name.substr(0, name.find('.'));
    if (label.empty() || label.size() > kLongestLabel) throw std::invalid_argument("DNS label empty or too long");
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    name.remove_prefix(std::min(name.size(), label.size() + 1));
  }
  out.push_back(0);
}

// The one question of a message, and where the question section ends.
struct Question {
  std::string name;
  std::size_t end = 0;
  std::uint16_t type = 0;
  std::uint16_t questionClass = 0;
};

std::optional<Question> ReadQuestion(std::span<const std::uint8_t> message) {
  const auto header = ReadHeader(message);
  if (!header || header->questions != 1) return std::nullopt;
  auto name = ReadName(message, kHeaderSize);
  if (!name || message.size() - name->end < 4) return std::nullopt;
  return Question{std::move(name->text), name->end + 4, ReadBigEndian16(message, name->end),
                  ReadBigEndian16(message, name->end + 2)};
}

struct Record {
  std::string owner;
  std::uint16_t type = 0;
  std::uint16_t recordClass = 0;
  std::size_t dataStart = 0;
  std::size_t dataEnd = 0;
};

std::optional<Record> ReadRecord(std::span<const std::uint8_t> message, std::size_t offset) {
  auto owner = ReadName(message, offset);
  // Type, class, TTL and data length: 10 bytes.
  if (!owner || message.size() - owner->end < 10) return std::nullopt;
  const std::size_t fixed = owner->end;
  const std::size_t dataStart = fixed + 10;
  const std::uint16_t dataLength = ReadBigEndian16(message, fixed + 8);
  if (message.size() - dataStart < dataLength) return std::nullopt;
  return Record{std::move(owner->text), ReadBigEndian16(message, fixed), ReadBigEndian16(message, fixed + 2),
                dataStart, dataStart + dataLength};
}

std::optional<Ipv4Address> AddressOfReverseName(std::string_view name) {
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
  AppendWord(query, recursion == Recursion::Desired ? kFlagRecursionDesired : 0);  // a standard query
  AppendWord(query, 1);  // one question
  AppendWord(query, 0);
  AppendWord(query, 0);
  AppendWord(query, 0);
  AppendEncodedName(query, ReverseName(address));
  AppendWord(query, kTypePtr);
  AppendWord(query, kClassInternet);
  return query;
}

std::string ParsePtrAnswer(std::span<const std::uint8_t> answer, std::uint16_t id, Ipv4Address address) {
  const auto response = ReadPtrResponse(answer, id, address);
  return response ? response->name : std::string();
}

std::optional<PtrResponse> ReadPtrResponse(std::span<const std::uint8_t> answer, std::uint16_t id,
                                           Ipv4Address address) {
  const auto header = ReadHeader(answer);
  if (!header || header->id != id || !IsResponse(header->flags) || Opcode(header->flags) != 0) return std::nullopt;
  const auto question = ReadQuestion(answer);
  if (!question || question->type != kTypePtr || question->questionClass != kClassInternet ||
      !SameNameIgnoringCase(question->name, ReverseName(address)))
    return std::nullopt;
  const int rcode = Rcode(header->flags);
  if (rcode == kRcodeNameError) return PtrResponse{};
  if (rcode != 0) return PtrResponse{true, {}};
  // Every record the header counts must be there and well formed; the first PTR record for the
  // question's name gives the name. A response with its "truncated" bit set is read as it is,
  // with no second try over TCP: a PTR record fits a datagram many times over.
  std::optional<Record> named;
  std::size_t offset = question->end;
  for (unsigned i = 0; i < header->answers; ++i) {
    auto record = ReadRecord(answer, offset);
    if (!record) return PtrResponse{};
    offset = record->dataEnd;
    if (!named && record->type == kTypePtr && record->recordClass == kClassInternet &&
        SameNameIgnoringCase(record->owner, question->name))
      named = std::move(record);
  }
  if (!named) return PtrResponse{};
  const auto target = ReadName(answer, named->dataStart);
  if (!target || target->end != named->dataEnd) return PtrResponse{};
  return PtrResponse{false, DnsNameText(target->text)};
}

namespace {

std::optional<PtrQuestion> ParsePtrQuestion(std::span<const std::uint8_t> message, bool response) {
  const auto header = ReadHeader(message);
  if (!header || IsResponse(header->flags) != response || Opcode(header->flags) != 0) return std::nullopt;
  const auto question = ReadQuestion(message);
  if (!question || question->type != kTypePtr) return std::nullopt;
  const auto address = AddressOfReverseName(question->name);
  if (!address) return std::nullopt;
  return PtrQuestion{header->id, *address};
}

}  // namespace

std::optional<PtrQuestion> ParsePtrQuery(std::span<const std::uint8_t> query) {
  return ParsePtrQuestion(query, false);
}

std::optional<PtrQuestion> ParsePtrResponseQuestion(std::span<const std::uint8_t> response) {
  return ParsePtrQuestion(response, true);
}

std::vector<std::uint8_t> BuildPtrAnswer(std::span<const std::uint8_t> query, std::string_view name) {
  const auto question = ReadQuestion(query);
  if (!question) throw std::invalid_argument("not a DNS query with one question");
  std::vector<std::uint8_t> answer(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(question->end));
  const bool recursionDesired = (ReadBigEndian16(query, 2) & kFlagRecursionDesired) != 0;
  std::uint16_t flags = kFlagResponse | kFlagAuthoritative;
  if (recursionDesired) flags |= kFlagRecursionDesired;
  if (name.empty()) flags |= kRcodeNameError;
  answer[2] = static_cast<std::uint8_t>(flags >> 8);
  answer[3] = static_cast<std::uint8_t>(flags & 0xFF);
  const std::uint16_t answers = name.empty() ? 0 : 1;
  answer[6] = 0;
  answer[7] = static_cast<std::uint8_t>(answers);
  std::fill(answer.begin() + 8, answer.begin() + kHeaderSize, std::uint8_t{0});  // no other records
  if (name.empty()) return answer;
  std::vector<std::uint8_t> target;
  AppendEncodedName(target, name);
  answer.insert(answer.end(), {kPointerBits, static_cast<std::uint8_t>(kHeaderSize)});  // owner: the question's name
  AppendWord(answer, kTypePtr);
  AppendWord(answer, kClassInternet);
  AppendWord(answer, static_cast<std::uint16_t>(kAnswerTtlSeconds >> 16));
  AppendWord(answer, static_cast<std::uint16_t>(kAnswerTtlSeconds & 0xFFFF));
  AppendWord(answer, static_cast<std::uint16_t>(target.size()));
  answer.insert(answer.end(), target.begin(), target.end());
  return answer;
}

}  // namespace vantrel
