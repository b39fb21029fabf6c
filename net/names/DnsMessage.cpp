#include "net/names/DnsMessage.h"

#include <ares.h>
#include <ares_dns.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>

#include <array>
#include <charconv>
#include <climits>
#include <memory>
#include <stdexcept>

#include "net/names/NameText.h"

namespace vantrel {
namespace {

constexpr std::string_view kReverseSuffix = ".in-addr.arpa";
constexpr std::uint32_t kAnswerTtlSeconds = 60;

struct AresStringFree {
  void operator()(void* text) const { ares_free_string(text); }
};
using AresString = std::unique_ptr<char, AresStringFree>;
using AresBytes = std::unique_ptr<unsigned char, AresStringFree>;

struct HostEntryFree {
  void operator()(hostent* host) const { ares_free_hostent(host); }
};
using HostEntry = std::unique_ptr<hostent, HostEntryFree>;

std::vector<std::uint8_t> CreateQuery(const std::string& name, std::uint16_t id) {
  unsigned char* raw = nullptr;
  int length = 0;
  const int status = ares_create_query(name.c_str(), C_IN, T_PTR, id, 0, &raw, &length, 0);
  const AresBytes owned(raw);
  if (status != ARES_SUCCESS) throw std::runtime_error("cannot encode DNS name: " + std::string(ares_strerror(status)));
  return std::vector<std::uint8_t>(raw, raw + length);
}

// The question's name, and the size of the header and question together.
struct Question {
  std::string name;
  std::size_t end = 0;
  int type = 0;
  int questionClass = 0;
};

std::optional<Question> ReadQuestion(std::span<const std::uint8_t> message) {
  if (message.size() < HFIXEDSZ || message.size() > INT_MAX || DNS_HEADER_QDCOUNT(message.data()) != 1)
    return std::nullopt;
  char* raw = nullptr;
  long encodedLength = 0;
  if (ares_expand_name(message.data() + HFIXEDSZ, message.data(), static_cast<int>(message.size()), &raw,
                       &encodedLength) != ARES_SUCCESS)
    return std::nullopt;
  const AresString name(raw);
  const std::size_t end = HFIXEDSZ + static_cast<std::size_t>(encodedLength) + QFIXEDSZ;
  if (end > message.size()) return std::nullopt;
  const std::uint8_t* fixed = message.data() + end - QFIXEDSZ;
  return Question{raw, end, DNS_QUESTION_TYPE(fixed), DNS_QUESTION_CLASS(fixed)};
}

std::optional<Ipv4Address> AddressOfReverseName(std::string_view name) {
  if (name.size() <= kReverseSuffix.size() ||
      ::strncasecmp(name.data() + name.size() - kReverseSuffix.size(), kReverseSuffix.data(), kReverseSuffix.size()) != 0)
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

std::vector<std::uint8_t> BuildPtrQuery(std::uint16_t id, Ipv4Address address) {
  return CreateQuery(ReverseName(address), id);
}

std::string ParsePtrAnswer(std::span<const std::uint8_t> answer, std::uint16_t id, Ipv4Address address) {
  if (answer.size() < HFIXEDSZ || answer.size() > INT_MAX) return {};
  const std::uint8_t* header = answer.data();
  if (DNS_HEADER_QID(header) != id || DNS_HEADER_QR(header) != 1 || DNS_HEADER_OPCODE(header) != 0 ||
      DNS_HEADER_RCODE(header) != 0)
    return {};
  const auto question = ReadQuestion(answer);
  if (!question || question->type != T_PTR || question->questionClass != C_IN ||
      ::strcasecmp(question->name.c_str(), ReverseName(address).c_str()) != 0)
    return {};
  const std::uint32_t network = htonl(address.Value());
  hostent* raw = nullptr;
  if (ares_parse_ptr_reply(answer.data(), static_cast<int>(answer.size()), &network, sizeof network, AF_INET, &raw) !=
      ARES_SUCCESS)
    return {};
  const HostEntry host(raw);
  return host->h_name ? DnsNameText(host->h_name) : std::string();
}

std::optional<PtrQuestion> ParsePtrQuery(std::span<const std::uint8_t> query) {
  if (query.size() < HFIXEDSZ || DNS_HEADER_QR(query.data()) != 0 || DNS_HEADER_OPCODE(query.data()) != 0)
    return std::nullopt;
  const auto question = ReadQuestion(query);
  if (!question || question->type != T_PTR) return std::nullopt;
  const auto address = AddressOfReverseName(question->name);
  if (!address) return std::nullopt;
  return PtrQuestion{static_cast<std::uint16_t>(DNS_HEADER_QID(query.data())), *address};
}

std::vector<std::uint8_t> BuildPtrAnswer(std::span<const std::uint8_t> query, std::string_view name) {
  const auto question = ReadQuestion(query);
  if (!question) throw std::invalid_argument("not a DNS query with one question");
  std::vector<std::uint8_t> answer(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(question->end));
  std::uint8_t* header = answer.data();
  const bool recursionDesired = DNS_HEADER_RD(header) != 0;
  header[2] = 0;
  header[3] = 0;
  DNS_HEADER_SET_QR(header, 1);
  DNS_HEADER_SET_AA(header, 1);
  DNS_HEADER_SET_RD(header, recursionDesired ? 1 : 0);
  DNS_HEADER_SET_NSCOUNT(header, 0);
  DNS_HEADER_SET_ARCOUNT(header, 0);
  if (name.empty()) {
    DNS_HEADER_SET_RCODE(header, ns_r_nxdomain);
    DNS_HEADER_SET_ANCOUNT(header, 0);
    return answer;
  }
  DNS_HEADER_SET_ANCOUNT(header, 1);
  // The target name in wire form is the question section of a query for it.
  const std::vector<std::uint8_t> target = CreateQuery(std::string(name), 0);
  const std::span<const std::uint8_t> encoded(target.data() + HFIXEDSZ, target.size() - HFIXEDSZ - QFIXEDSZ);
  std::array<std::uint8_t, 2 + RRFIXEDSZ> record{0xC0, HFIXEDSZ};  // owner: the question's name
  DNS_RR_SET_TYPE(record.data() + 2, T_PTR);
  DNS_RR_SET_CLASS(record.data() + 2, C_IN);
  DNS_RR_SET_TTL(record.data() + 2, kAnswerTtlSeconds);
  DNS_RR_SET_LEN(record.data() + 2, encoded.size());
  answer.insert(answer.end(), record.begin(), record.end());
  answer.insert(answer.end(), encoded.begin(), encoded.end());
  return answer;
}

}  // namespace vantrel
