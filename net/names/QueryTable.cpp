/*
 * Keeps the open queries in a multimap keyed by address, so that several queries about one address
 * sit side by side and a search scans only those; Stopped alone walks the whole table. A query
 * enters through Add, is found by its id or by what an answer carries, and leaves through Remove.
 * Nothing here locks, so calls must not overlap across threads.
 */
#include "net/names/QueryTable.h"

#include <algorithm>
#include <utility>

namespace vantrel {

OpenQuery& QueryTable::Add(NameRequest request) {
  // Read before the move below empties the request. The reference returned survives rehashing,
  // which moves no elements.
  const std::uint32_t address = request.id.address;
  return queries_.emplace(address, OpenQuery(std::move(request)))->second;
}

OpenQuery* QueryTable::Find(QueryId id) { return const_cast<OpenQuery*>(std::as_const(*this).Find(id)); }

const OpenQuery* QueryTable::Find(QueryId id) const {
  const auto [first, last] = queries_.equal_range(id.address);
  const auto found = std::find_if(first, last, [id](const auto& entry) { return entry.second.request.id == id; });
  return found == last ? nullptr : &found->second;
}

QueryTable::Node QueryTable::Remove(QueryId id) {
  const auto [first, last] = queries_.equal_range(id.address);
  const auto found = std::find_if(first, last, [id](const auto& entry) { return entry.second.request.id == id; });
  // Extracting unlinks the node without moving the OpenQuery, so pointers to it hold while the
  // returned node lives.
  return found == last ? Node() : queries_.extract(found);
}

std::vector<QueryId> QueryTable::OpenOn(NameSource source, Ipv4Address address) const {
  std::vector<QueryId> open;
  const auto [first, last] = queries_.equal_range(address.Value());
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second.Of(source).Open()) open.push_back(entry->second.request.id);
  }
  return open;
}

std::optional<QueryId> QueryTable::Match(NameSource source, Ipv4Address address, SocketId socket,
                                         std::uint16_t transactionId) const {
  const auto [first, last] = queries_.equal_range(address.Value());
  for (auto entry = first; entry != last; ++entry) {
    const PendingQuery& pending = entry->second.Of(source);
    if (pending.Open() && pending.socket == socket && pending.transactionId == transactionId)
      return entry->second.request.id;
  }
  return std::nullopt;
}

// With 7 and 8 taken, candidate 7 gives 9; past 65535 the search wraps to 0. One id must be free,
// or the loop never ends.
std::uint16_t QueryTable::FreeTransactionId(NameSource source, Ipv4Address address, SocketId socket,
                                            std::uint16_t candidate) const {
  const auto siblings = queries_.equal_range(address.Value());
  const auto taken = [&](std::uint16_t transactionId) {
    return std::any_of(siblings.first, siblings.second, [&](const auto& entry) {
      const PendingQuery& pending = entry.second.Of(source);
      // A settled source holds kNoSocket, so its old id can be used again on an open socket.
      return pending.socket == socket && pending.transactionId == transactionId;
    });
  };
  while (taken(candidate)) ++candidate;
  return candidate;
}

std::vector<QueryId> QueryTable::Stopped() const {
  std::vector<QueryId> stopped;
  for (const auto& [address, query] : queries_) {
    if (query.request.stop.stop_requested()) stopped.push_back(query.request.id);
  }
  return stopped;
}

}  // namespace vantrel
