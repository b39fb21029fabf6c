// A source that asks the host itself, on a fixed port: NetBIOS node status and multicast DNS.
// Only the queried address, from the port it was asked on, to the socket that asked, with the
// query's transaction id, answers a query. Anything else from an address with open queries is a
// wrong answer: a real host never sends one, guessing the id of its query is all a forger can
// do, so a burst of them bars the address from this source until the sweep ends. A refusal of
// a query's datagram (nothing listens on the port) settles it without a name at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "net/names/DatagramSource.h"

namespace vantrel {

class HostSource : public DatagramSource {
 public:
  // Wrong answers from an address before it gets no name from the source for the rest of the sweep.
  static constexpr int kWrongAnswersBarred = 4;

  // Hosts answer from their own tables: the second try goes at half time.
  QueryTiming Timing() const final { return {timeout_ / 2, timeout_}; }
  bool Asks(Ipv4Address address) const final { return !barred_.contains(address.Value()); }
  QueryDatagram Query(Ipv4Address address, const PendingQuery& pending) const final;
  void PrepareResend(PendingQuery&) const final {}

  SourceSteps OnAnswer(QueryTable& table, SocketId socket, const Endpoint& from,
                       std::span<const std::uint8_t> bytes) final;
  SourceSteps OnRefusal(QueryTable& table, SocketId socket, const Endpoint& to,
                        std::span<const std::uint8_t> bytes) final;
  void EndSweep() final;

 protected:
  HostSource(std::chrono::milliseconds timeout, std::uint16_t port) : timeout_(timeout), port_(port) {}

  virtual std::vector<std::uint8_t> BuildQuery(std::uint16_t transactionId, Ipv4Address address) const = 0;
  // The name in an answer that matched the query (empty when the answer holds none).
  virtual std::string ReadName(std::span<const std::uint8_t> answer, std::uint16_t transactionId,
                               Ipv4Address address) const = 0;

 private:
  SourceSteps CountWrongAnswer(Ipv4Address address, const std::vector<QueryId>& open);

  const std::chrono::milliseconds timeout_;
  const std::uint16_t port_;
  // Wrong answers per address in this sweep, and the addresses barred until it ends.
  std::unordered_map<std::uint32_t, int> wrongAnswers_;
  std::unordered_set<std::uint32_t> barred_;
};

}  // namespace vantrel
