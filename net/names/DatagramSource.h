// A place names are asked of with datagrams of our own: DNS (the name servers), NetBIOS node
// status and multicast DNS (the host itself). A source builds its query datagrams, says when a
// query is asked again and given up, and reads what comes back: which open query of the table a
// datagram or an ICMP refusal answers, and with what. It never touches a socket or a clock; the
// name service owns those, and the table and queues the sources share, and acts on what the
// source says.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/Ipv4Address.h"
#include "net/names/DepartureQueue.h"
#include "net/names/Endpoint.h"
#include "net/names/NameRace.h"
#include "net/names/QueryTable.h"

namespace vantrel {

// A query datagram and where it goes.
struct QueryDatagram {
  Endpoint to;
  std::vector<std::uint8_t> bytes;
};

// What a datagram or refusal means for one open query of the source.
struct SourceStep {
  enum class Kind {
    Settle,    // the source is done with the query: `name` (empty: none)
    AskAgain,  // send the query again now (to the next name server)
  };
  QueryId query;
  Kind kind = Kind::Settle;
  std::string name;

  static SourceStep Settled(QueryId query, std::string name = {}) { return {query, Kind::Settle, std::move(name)}; }
  static SourceStep AskedAgain(QueryId query) { return {query, Kind::AskAgain, {}}; }
};
using SourceSteps = std::vector<SourceStep>;

class DatagramSource {
 public:
  virtual ~DatagramSource() = default;

  virtual NameSource Kind() const = 0;
  virtual QueryTiming Timing() const = 0;
  // Whether a query of `address` is asked of this source at all; when not, it settles without
  // a name at once.
  virtual bool Asks(Ipv4Address address) const = 0;
  // The datagram of the query about `address`, from what this source keeps of it.
  virtual QueryDatagram Query(Ipv4Address address, const PendingQuery& pending) const = 0;
  // The query is about to be asked again because its second-try time came.
  virtual void PrepareResend(PendingQuery& pending) const = 0;

  // A datagram from `from` on the query socket `socket`.
  virtual SourceSteps OnAnswer(QueryTable& table, SocketId socket, const Endpoint& from,
                               std::span<const std::uint8_t> bytes) = 0;
  // An ICMP error quoting the start (`bytes`) of a datagram that `socket` sent to `to`.
  virtual SourceSteps OnRefusal(QueryTable& table, SocketId socket, const Endpoint& to,
                                std::span<const std::uint8_t> bytes) = 0;
  // No query is open any more: the sweep is over, and what its answers taught is forgotten.
  virtual void EndSweep() = 0;
};

}  // namespace vantrel
