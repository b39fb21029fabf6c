// Answers to PTR queries, for the test name servers and multicast DNS responders of the tests and
// testbeds. The program's libraries do not hold it: the program never answers queries.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vantrel {

// The response to a PTR query: one PTR answer naming `name` (any bytes, labels split at dots, so
// tests can send odd names), or "no such name" when `name` is empty. Throws std::invalid_argument
// when `query` is not a query with one question or a label of `name` is longer than 63 bytes.
std::vector<std::uint8_t> BuildPtrAnswer(std::span<const std::uint8_t> query, std::string_view name);

}  // namespace vantrel
