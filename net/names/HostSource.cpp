/*
 * Matches datagrams from queried hosts to open queries and keeps a tally per address of those that
 * match none. OnAnswer drops traffic from addresses with nothing open, settles a match with the
 * name the derived class reads, and hands the rest to CountWrongAnswer. The tally and the barred
 * set last until EndSweep, and Asks consults the latter.
 */
#include "net/names/HostSource.h"

#include <optional>

namespace vantrel {
namespace {

// Both NetBIOS and DNS messages start with the transaction id.
std::optional<std::uint16_t> TransactionIdOf(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace

QueryDatagram HostSource::Query(Ipv4Address address, const PendingQuery& pending) const {
  return {Endpoint(address, port_), BuildQuery(pending.transactionId, address)};
}

SourceSteps HostSource::OnAnswer(QueryTable& table, SocketId socket, const Endpoint& from,
                                 std::span<const std::uint8_t> bytes) {
  const auto address = from.Ipv4();
  if (!address) return {};
  const std::vector<QueryId> open = table.OpenOn(Kind(), *address);
  if (open.empty()) return {};  // nothing asked of it now: a late or stray datagram
  const auto transactionId = TransactionIdOf(bytes);
  // A datagram too short for an id, or from another port, skips the match and so counts as wrong.
  const auto match =
      transactionId && from.Port() == port_ ? table.Match(Kind(), *address, socket, *transactionId) : std::nullopt;
  if (!match) return CountWrongAnswer(*address, open);
  return {SourceStep::Settled(*match, ReadName(bytes, *transactionId, *address))};
}

// The bytes are those of the refused query, so the id is the one it was sent with. A mismatch is
// ignored, not counted as a wrong answer.
SourceSteps HostSource::OnRefusal(QueryTable& table, SocketId socket, const Endpoint& to,
                                  std::span<const std::uint8_t> bytes) {
  const auto transactionId = TransactionIdOf(bytes);
  const auto address = to.Ipv4();
  if (!transactionId || !address || to.Port() != port_) return {};
  const auto match = table.Match(Kind(), *address, socket, *transactionId);
  if (!match) return {};
  return {SourceStep::Settled(*match)};
}

void HostSource::EndSweep() {
  wrongAnswers_.clear();
  barred_.clear();
}

SourceSteps HostSource::CountWrongAnswer(Ipv4Address address, const std::vector<QueryId>& open) {
  // A new address starts at 0: its first three wrong answers return no steps, the fourth bars it
  // and settles its open queries without a name.
  if (++wrongAnswers_[address.Value()] < kWrongAnswersBarred) return {};
  barred_.insert(address.Value());
  SourceSteps steps;
  for (const QueryId id : open) steps.push_back(SourceStep::Settled(id));
  return steps;
}

}  // namespace vantrel
