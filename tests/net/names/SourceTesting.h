// Open queries in a table of their own and the steps a source returns, for the tests of the
// name sources: no socket, no thread, no clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "net/names/DatagramSource.h"
#include "net/names/QueryTable.h"

namespace vantrel {

// How gtest shows an endpoint.
inline void PrintTo(const Endpoint& endpoint, std::ostream* out) { *out << endpoint.ToString(); }

namespace source_testing {

// Opens a query of `address` waiting on `source`, asked from `socket` with `transactionId`.
inline QueryId OpenQueryOn(QueryTable& table, NameSource source, Ipv4Address address, std::uint16_t transactionId,
                           SocketId socket, std::uint32_t serial = 1) {
  const QueryId id{address.Value(), serial};
  OpenQuery& query = table.Add({id, {}, [](std::string) {}});
  query.Of(source).transactionId = transactionId;
  query.Of(source).socket = socket;
  return id;
}

// A step as text, so that a table of expected steps reads and compares plainly.
inline std::string Describe(const SourceStep& step) {
  const std::string query = std::to_string(step.query.serial);
  return step.kind == SourceStep::Kind::AskAgain ? "ask again " + query : "settle " + query + " '" + step.name + "'";
}

inline std::vector<std::string> Describe(const SourceSteps& steps) {
  std::vector<std::string> described;
  for (const SourceStep& step : steps) described.push_back(Describe(step));
  return described;
}

}  // namespace source_testing
}  // namespace vantrel
