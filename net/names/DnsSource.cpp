/*
 * Asks the name server that the pending query's index selects, and turns responses and refusals
 * into steps for the caller. Both handlers first recover the id and address from the datagram
 * itself, since the table matches on these and the socket. A server's failure advances the index
 * and asks again until the failure count reaches the number of servers; any other valid response
 * settles the query, with or without a name.
 */
#include "net/names/DnsSource.h"

#include <algorithm>
#include <utility>

#include "net/names/DnsMessage.h"

namespace vantrel {

DnsSource::DnsSource(std::vector<Endpoint> servers, std::chrono::milliseconds timeout)
    : servers_(std::move(servers)), timeout_(timeout) {}

QueryDatagram DnsSource::Query(Ipv4Address address, const PendingQuery& pending) const {
  return {servers_.at(pending.server), BuildPtrQuery(pending.transactionId, address, Recursion::Desired)};
}

SourceSteps DnsSource::OnAnswer(QueryTable& table, SocketId socket, const Endpoint& from,
                                std::span<const std::uint8_t> bytes) {
  const auto question = ParsePtrResponseQuestion(bytes);
  // The sender may be any configured server, not just the current one, so a late answer still
  // counts after a resend has moved on.
  if (!question || !IsServer(from)) return {};
  const auto id = table.Match(Kind(), question->address, socket, question->id);
  auto response = id ? ReadPtrResponse(bytes, question->id, question->address) : std::nullopt;
  if (!response) return {};
  if (response->serverFailed) return {ServerFailed(*id, table.Find(*id)->Of(Kind()))};
  return {SourceStep::Settled(*id, std::move(response->name))};
}

SourceSteps DnsSource::OnRefusal(QueryTable& table, SocketId socket, const Endpoint& to,
                                 std::span<const std::uint8_t> bytes) {
  // Only a refusal of the datagram that went to the query's current server counts.
  const auto question = ParsePtrQuery(bytes);
  const auto id = question ? table.Match(Kind(), question->address, socket, question->id) : std::nullopt;
  if (!id) return {};
  PendingQuery& pending = table.Find(*id)->Of(Kind());
  if (!(servers_.at(pending.server) == to)) return {};
  return {ServerFailed(*id, pending)};
}

bool DnsSource::IsServer(const Endpoint& endpoint) const {
  return std::find(servers_.begin(), servers_.end(), endpoint) != servers_.end();
}

void DnsSource::NextServer(PendingQuery& pending) const {
  // The remainder needs a non-empty list; Asks declines when there is none. Two servers give 0, 1,
  // 0.
  pending.server = static_cast<std::uint8_t>((pending.server + 1) % servers_.size());
}

SourceStep DnsSource::ServerFailed(QueryId id, PendingQuery& pending) const {
  // With three servers, the first two failures move on and the third settles the query without a
  // name.
  if (++pending.failures >= servers_.size()) return SourceStep::Settled(id);
  NextServer(pending);
  return SourceStep::AskedAgain(id);
}

}  // namespace vantrel
