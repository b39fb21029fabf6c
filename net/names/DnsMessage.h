// DNS messages for one kind of question: the PTR record of an IPv4 address's reverse name
// ("4.3.2.1.in-addr.arpa"). Built and read here, byte by byte: names in answers are any bytes
// (multicast DNS names are UTF-8, and so are many in unicast DNS), which c-ares refuses or escapes.
// The name service sends such queries to multicast DNS responders and reads c-ares' DNS answers
// with these readers; the answer builders serve test name servers and responders.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Ipv4Address.h"

namespace vantrel {

constexpr std::uint16_t kMulticastDnsPort = 5353;

// "d.c.b.a.in-addr.arpa" for a.b.c.d.
std::string ReverseName(Ipv4Address address);

// A standard query for the PTR record of the address's reverse name, recursion not desired.
// Sent to port 5353 from another port it is a "legacy unicast" query (RFC 6762, 6.7): the
// responder answers to the sender's port, repeats the question and keeps the id.
std::vector<std::uint8_t> BuildPtrQuery(std::uint16_t id, Ipv4Address address);

// The host name in a successful response to that query (id, one question for the address's
// reverse name, a PTR answer for it), as DnsNameText gives it (UTF-8 as written, less control
// and hidden formatting characters, without the trailing dot). Empty when the response is for
// another query, is malformed in any way or names nothing.
std::string ParsePtrAnswer(std::span<const std::uint8_t> answer, std::uint16_t id, Ipv4Address address);
// The same without the id check, for answers that c-ares has already matched to its query.
std::string PtrAnswerName(std::span<const std::uint8_t> answer, Ipv4Address address);

// A PTR query as a name server receives it.
struct PtrQuestion {
  std::uint16_t id = 0;
  Ipv4Address address;
};
// The question of a query for an IPv4 reverse name; nullopt for anything else.
std::optional<PtrQuestion> ParsePtrQuery(std::span<const std::uint8_t> query);

// The response to a PTR query: one PTR answer naming `name` (any bytes, labels split at dots, so
// tests can send odd names), or "no such name" when `name` is empty. Throws std::invalid_argument
// when `query` is not a query with one question or a label of `name` is longer than 63 bytes.
std::vector<std::uint8_t> BuildPtrAnswer(std::span<const std::uint8_t> query, std::string_view name);

}  // namespace vantrel
