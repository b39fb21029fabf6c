// DNS messages for one kind of question: the PTR record of an IPv4 address's reverse name
// ("4.3.2.1.in-addr.arpa"). Built and read here, byte by byte: names in answers are any bytes
// (multicast DNS names are UTF-8, and so are many in unicast DNS), which common resolver libraries
// refuse or escape.
// The name service sends such queries to name servers and multicast DNS responders and reads
// their answers here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Ipv4Address.h"

namespace vantrel {

// "d.c.b.a.in-addr.arpa" for a.b.c.d.
std::string ReverseName(Ipv4Address address);

enum class Recursion { NotDesired, Desired };

// A standard query for the PTR record of the address's reverse name. Recursion is desired of a
// name server; to a multicast DNS responder, port 5353 from another port, it is a "legacy
// unicast" query (RFC 6762, 6.7): the responder answers to the sender's port, repeats the
// question and keeps the id.
std::vector<std::uint8_t> BuildPtrQuery(std::uint16_t id, Ipv4Address address,
                                        Recursion recursion = Recursion::NotDesired);

// The host name in a successful response to that query (id, one question for the address's
// reverse name, a PTR answer for it), as DnsNameText gives it (UTF-8 as written, less control
// and hidden formatting characters, without the trailing dot). Empty when the response is for
// another query, is malformed in any way or names nothing.
std::string ParsePtrAnswer(std::span<const std::uint8_t> answer, std::uint16_t id, Ipv4Address address);

// What a name server's response to that query says.
struct PtrResponse {
  // The server could not answer (server failure, refused, not implemented, format error): another
  // server may.
  bool serverFailed = false;
  std::string name;  // as ParsePtrAnswer gives it; empty for "no such name" or no usable record
};
// nullopt when the message is not a response to that query (another id or question, not a
// response, or cut short before its question ends), so that it answers nothing.
std::optional<PtrResponse> ReadPtrResponse(std::span<const std::uint8_t> answer, std::uint16_t id, Ipv4Address address);

// A PTR query as a name server receives it.
struct PtrQuestion {
  std::uint16_t id = 0;
  Ipv4Address address;
};
// The question of a query for an IPv4 reverse name; nullopt for anything else.
std::optional<PtrQuestion> ParsePtrQuery(std::span<const std::uint8_t> query);
// The same of a response (its id, and the address its question asks about), so that it can be
// matched to its query; ReadPtrResponse then reads it.
std::optional<PtrQuestion> ParsePtrResponseQuestion(std::span<const std::uint8_t> response);

}  // namespace vantrel
