#include "tools/names/PtrAnswer.h"

#include <stdexcept>

#include "base/ByteOrder.h"
#include "net/names/DnsReader.h"
#include "net/names/DnsWriter.h"

namespace vantrel {
namespace {

constexpr std::uint16_t kTypePtr = 12;
constexpr std::uint32_t kAnswerTtlSeconds = 60;

// Where the one question of `query` ends; throws when it has not exactly one question.
std::size_t QuestionEnd(std::span<const std::uint8_t> query, DnsHeader& header) {
  DnsReader reader(query);
  const auto read = reader.Header();
  if (!read || read->questions != 1 || !reader.Name() || !reader.Skip(4))
    throw std::invalid_argument("not a DNS query with one question");
  header = *read;
  return reader.Offset();
}

}  // namespace

std::vector<std::uint8_t> BuildPtrAnswer(std::span<const std::uint8_t> query, std::string_view name) {
  DnsHeader header;
  const std::size_t questionEnd = QuestionEnd(query, header);
  // The header and question as asked, then the answer record, if any.
  std::vector<std::uint8_t> answer(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(questionEnd));
  auto flags =
      static_cast<std::uint16_t>(kDnsFlagResponse | kDnsFlagAuthoritative | (header.flags & kDnsFlagRecursionDesired));
  if (name.empty()) flags |= kDnsRcodeNameError;
  WriteBigEndian16(answer, 2, flags);
  WriteBigEndian16(answer, 6, name.empty() ? 0 : 1);
  WriteBigEndian16(answer, 8, 0);  // no other records
  WriteBigEndian16(answer, 10, 0);
  if (name.empty()) return answer;
  std::vector<std::uint8_t> target;
  AppendDnsName(target, name);
  answer.insert(answer.end(),
                {kDnsPointerBits, static_cast<std::uint8_t>(kDnsHeaderSize)});  // owner: the question's name
  AppendWord(answer, kTypePtr);
  AppendWord(answer, kDnsClassInternet);
  AppendWord(answer, static_cast<std::uint16_t>(kAnswerTtlSeconds >> 16));
  AppendWord(answer, static_cast<std::uint16_t>(kAnswerTtlSeconds & 0xFFFF));
  AppendWord(answer, static_cast<std::uint16_t>(target.size()));
  answer.insert(answer.end(), target.begin(), target.end());
  return answer;
}

}  // namespace vantrel
