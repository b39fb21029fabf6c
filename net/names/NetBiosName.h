// NetBIOS node status (RFC 1002, 4.2.17 and 4.2.18): the query that asks a host for its name
// table, and the reading of its answer. Windows hosts answer it on UDP port 137 even when DNS
// knows nothing about them; so does Samba's nmbd.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// A node status request for the wildcard name "*" with the given transaction id.
std::vector<std::uint8_t> BuildNodeStatusQuery(std::uint16_t transactionId);

// The host's workstation name from a node status answer: the first unique (not group) name with
// suffix 0x00 that is not in conflict, trimmed of its padding (see NetBiosNameText). Empty when
// the answer is not a node status response to `transactionId`, is malformed in any way, or holds
// no such name.
std::string ParseNodeStatusAnswer(std::span<const std::uint8_t> answer, std::uint16_t transactionId);

}  // namespace vantrel
