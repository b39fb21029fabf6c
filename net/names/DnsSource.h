// DNS as a source of names: a PTR query for the address's reverse name, to the name servers in
// turn. A response counts only from a name server we ask, to the socket that asked, with the
// query's id and question; anything else is dropped, and a server is never barred for it, since
// a forger could bar it with a burst of its own. A server that cannot answer (a server failure,
// or an ICMP refusal of the datagram sent to it) passes the query to the next one at once, until
// every one has said so.
#pragma once

#include <chrono>
#include <vector>

#include "net/names/DatagramSource.h"

namespace vantrel {

class DnsSource final : public DatagramSource {
 public:
  // `servers`: in the order they are tried; none: DNS is never asked.
  DnsSource(std::vector<Endpoint> servers, std::chrono::milliseconds timeout);

  NameSource Kind() const override { return NameSource::Dns; }
  // A name server may have to ask others first: the second try goes after a third of the time,
  // to the next server.
  QueryTiming Timing() const override { return {timeout_ / 3, timeout_}; }
  bool Asks(Ipv4Address) const override { return !servers_.empty(); }
  QueryDatagram Query(Ipv4Address address, const PendingQuery& pending) const override;
  void PrepareResend(PendingQuery& pending) const override { NextServer(pending); }

  SourceSteps OnAnswer(QueryTable& table, SocketId socket, const Endpoint& from,
                       std::span<const std::uint8_t> bytes) override;
  SourceSteps OnRefusal(QueryTable& table, SocketId socket, const Endpoint& to,
                        std::span<const std::uint8_t> bytes) override;
  void EndSweep() override {}

 private:
  bool IsServer(const Endpoint& endpoint) const;
  void NextServer(PendingQuery& pending) const;
  SourceStep ServerFailed(QueryId id, PendingQuery& pending) const;

  const std::vector<Endpoint> servers_;
  const std::chrono::milliseconds timeout_;
};

}  // namespace vantrel
