// DNS messages for one kind of question: the PTR record of an IPv4 address's reverse name
// ("4.3.2.1.in-addr.arpa"). Built and read with c-ares' message functions. The name service
// sends such queries to multicast DNS responders; the answer builders serve test name servers
// and responders.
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
// reverse name, a PTR answer for it), printable ASCII without the trailing dot. Empty when the
// response is for another query, is malformed in any way or names nothing.
std::string ParsePtrAnswer(std::span<const std::uint8_t> answer, std::uint16_t id, Ipv4Address address);

// A PTR query as a name server receives it.
struct PtrQuestion {
  std::uint16_t id = 0;
  Ipv4Address address;
};
// The question of a query for an IPv4 reverse name; nullopt for anything else.
std::optional<PtrQuestion> ParsePtrQuery(std::span<const std::uint8_t> query);

// The response to a PTR query: one PTR answer naming `name` (any bytes, so tests can send bad
// names), or "no such name" when `name` is empty.
std::vector<std::uint8_t> BuildPtrAnswer(std::span<const std::uint8_t> query, std::string_view name);

}  // namespace vantrel
