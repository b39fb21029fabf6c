// The open name queries, shared by the sources that ask with datagrams of our own (DNS, NetBIOS,
// multicast DNS). Each query holds, per source, what an answer must match to count for it: the
// socket that asked, the transaction id, and for DNS the name server asked. Queries are found
// by the address they ask about, as answers are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Ipv4Address.h"
#include "net/names/NameRace.h"
#include "net/seams/NameResolver.h"

namespace vantrel {

// The sources asked with datagrams, in the order of NameSource.
constexpr std::array<NameSource, 3> kDatagramSources{NameSource::Dns, NameSource::NetBios, NameSource::MulticastDns};
constexpr std::size_t SourceIndex(NameSource source) { return static_cast<std::size_t>(source); }

// A query socket (QueryPorts numbers them from 1).
using SocketId = std::uint32_t;
constexpr SocketId kNoSocket = 0;

// A query: the address asked about and a serial number, unique among the open queries of an
// address (it wraps after 2^32 queries, long after any of them ended).
struct QueryId {
  std::uint32_t address = 0;
  std::uint32_t serial = 0;
  bool operator==(const QueryId&) const = default;

  Ipv4Address Address() const { return Ipv4Address(address); }
};

// A query as the caller asked it; it is dropped once `stop` is requested.
struct NameRequest {
  QueryId id;
  std::stop_token stop;
  NameResolver::Done done;
};

// What one source keeps of an open query.
struct PendingQuery {
  std::uint16_t transactionId = 0;
  // Held until the source settles; kNoSocket before it is asked and once it has settled, when
  // nothing from the source answers the query any more.
  SocketId socket = kNoSocket;
  bool sent = false;  // its first datagram left: its resend and deadline run
  // Of the source's servers (DNS: the name servers), the one the next datagram goes to, and how
  // many said they could not answer.
  std::uint8_t server = 0;
  std::uint8_t failures = 0;

  bool Open() const { return socket != kNoSocket; }
};

struct OpenQuery {
  explicit OpenQuery(NameRequest asked) : request(std::move(asked)) {}

  NameRequest request;
  NameRace race;
  std::array<PendingQuery, kDatagramSources.size()> pending{};

  PendingQuery& Of(NameSource source) { return pending[SourceIndex(source)]; }
  const PendingQuery& Of(NameSource source) const { return pending[SourceIndex(source)]; }
};

class QueryTable {
 public:
  // Each query in place in its node: a block of 65,536 asked at once keeps one allocation each.
  using Node = std::unordered_multimap<std::uint32_t, OpenQuery>::node_type;

  OpenQuery& Add(NameRequest request);
  // nullptr once the query has ended.
  OpenQuery* Find(QueryId id);
  const OpenQuery* Find(QueryId id) const;
  // Takes the query out; it lives on in the node returned (empty when there was none).
  Node Remove(QueryId id);
  bool Empty() const { return queries_.empty(); }
  std::size_t Size() const { return queries_.size(); }

  // The queries of `address` that still wait on `source`.
  std::vector<QueryId> OpenOn(NameSource source, Ipv4Address address) const;
  // The query of `address` that waits on `source` and asked from `socket` with `transactionId`.
  std::optional<QueryId> Match(NameSource source, Ipv4Address address, SocketId socket,
                               std::uint16_t transactionId) const;
  // `candidate`, or the next id up from it that no query of `address` uses on `socket` for
  // `source`: an answer is matched by address, socket and id, so no two open queries share all three.
  std::uint16_t FreeTransactionId(NameSource source, Ipv4Address address, SocketId socket,
                                  std::uint16_t candidate) const;
  // The queries whose stop was requested.
  std::vector<QueryId> Stopped() const;

 private:
  std::unordered_multimap<std::uint32_t, OpenQuery> queries_;
};

}  // namespace vantrel
