// NetBIOS and multicast DNS as sources, with fake answers and refusals: only the host asked, from
// its port, to the socket that asked, with the query's id answers; a burst of wrong answers bars
// the host until the sweep ends. No datagram is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/names/DnsMessage.h"
#include "net/names/MulticastDnsSource.h"
#include "net/names/NetBiosName.h"
#include "net/names/NetBiosSource.h"
#include "tests/net/names/NameResponders.h"
#include "tests/net/names/SourceTesting.h"
#include "tools/names/PtrAnswer.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using source_testing::Describe;
using source_testing::OpenQueryOn;
using test_peers::Bytes;
using test_peers::NodeStatusAnswer;

const Ipv4Address kHost = Ipv4Address::FromOctets(198, 18, 1, 7);
const Ipv4Address kOtherHost = Ipv4Address::FromOctets(198, 18, 1, 8);
constexpr std::uint16_t kId = 0x1234;
constexpr std::uint16_t kOtherId = 0x1235;
constexpr SocketId kSocket = 3;
constexpr std::uint16_t kPort = 1137;  // the port the source asks hosts on

// One of the two sources, with its own query and answers.
struct Kind {
  std::string label;
  std::function<std::unique_ptr<HostSource>()> make;
  std::function<Bytes(std::uint16_t id)> query;
  std::function<Bytes(std::uint16_t id)> answer;  // naming the host `name`
  std::string name;
};

std::vector<Kind> Kinds() {
  return {
      {"netbios", [] { return std::make_unique<NetBiosSource>(1000ms, kPort); },
       [](std::uint16_t id) { return BuildNodeStatusQuery(id); },
       [](std::uint16_t id) { return NodeStatusAnswer(id, {{"PC7"}}); }, "PC7"},
      {"multicast_dns", [] { return std::make_unique<MulticastDnsSource>(1000ms, kPort); },
       [](std::uint16_t id) { return BuildPtrQuery(id, kHost); },
       [](std::uint16_t id) { return BuildPtrAnswer(BuildPtrQuery(id, kHost), "pc7.local"); }, "pc7.local"},
  };
}

TEST(HostSourceTest, AsksTheHostOnItsPortAndAgainAtHalfTime) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    const auto source = kind.make();
    QueryTable table;
    PendingQuery& pending = table.Find(OpenQueryOn(table, source->Kind(), kHost, kId, kSocket))->Of(source->Kind());
    const QueryDatagram datagram = source->Query(kHost, pending);
    EXPECT_EQ(datagram.to, Endpoint(kHost, kPort));
    EXPECT_EQ(datagram.bytes, kind.query(kId));
    source->PrepareResend(pending);
    EXPECT_EQ(source->Query(kHost, pending).to, Endpoint(kHost, kPort)) << "the second goes where the first went";
    EXPECT_EQ(source->Timing().resendAfter, 500ms);
    EXPECT_EQ(source->Timing().timeout, 1000ms);
  }
}

TEST(HostSourceTest, OnlyTheHostAskedFromItsPortToTheAskingSocketWithTheIdAnswers) {
  struct Row {
    std::string label;
    Endpoint from;
    SocketId socket;
    std::function<Bytes(const Kind&)> bytes;
    enum { Named, Nameless, Wrong } outcome;
  };
  const auto right = [](const Kind& kind) { return kind.answer(kId); };
  for (const Kind& kind : Kinds()) {
    for (const auto& row : std::vector<Row>{
             {"right", Endpoint(kHost, kPort), kSocket, right, Row::Named},
             // The query's own answer, malformed: the host has answered, without a name.
             {"right_id_malformed", Endpoint(kHost, kPort), kSocket,
              [](const Kind& k) {
                Bytes cut = k.answer(kId);
                cut.resize(14);
                return cut;
              },
              Row::Nameless},
             {"from_another_port", Endpoint(kHost, kPort + 1), kSocket, right, Row::Wrong},
             {"to_another_socket", Endpoint(kHost, kPort), kSocket + 1, right, Row::Wrong},
             {"other_id", Endpoint(kHost, kPort), kSocket, [](const Kind& k) { return k.answer(kOtherId); },
              Row::Wrong},
             {"too_short_for_an_id", Endpoint(kHost, kPort), kSocket, [](const Kind&) { return Bytes{0x12}; },
              Row::Wrong},
         }) {
      SCOPED_TRACE(kind.label + " " + row.label);
      QueryTable table;
      const auto source = kind.make();
      OpenQueryOn(table, source->Kind(), kHost, kId, kSocket);
      std::vector<std::string> expected;
      if (row.outcome != Row::Wrong)
        expected.push_back("settle 1 '" + (row.outcome == Row::Named ? kind.name : "") + "'");
      EXPECT_EQ(Describe(source->OnAnswer(table, row.socket, row.from, row.bytes(kind))), expected);
    }
  }
}

// A wrong answer is counted against an address with open queries; a burst of them settles them
// all without a name, and the address is not asked again until the sweep ends. A datagram from
// an address with nothing open is stray and not counted.
TEST(HostSourceTest, ABurstOfWrongAnswersBarsTheAddressForTheSweep) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    QueryTable table;
    const auto source = kind.make();
    const NameSource name = source->Kind();
    OpenQueryOn(table, name, kHost, kId, kSocket, 1);
    OpenQueryOn(table, name, kHost, kOtherId, kSocket + 1, 2);
    const Bytes wrong = kind.answer(0x4321);
    for (int stray = 0; stray < 2 * HostSource::kWrongAnswersBarred; ++stray)
      EXPECT_TRUE(source->OnAnswer(table, kSocket, Endpoint(kOtherHost, kPort), wrong).empty());
    for (int i = 1; i < HostSource::kWrongAnswersBarred; ++i)
      EXPECT_TRUE(source->OnAnswer(table, kSocket, Endpoint(kHost, kPort), wrong).empty());
    EXPECT_TRUE(source->Asks(kHost));
    std::vector<std::string> settled = Describe(source->OnAnswer(table, kSocket, Endpoint(kHost, kPort), wrong));
    std::sort(settled.begin(), settled.end());  // in the table's order
    EXPECT_EQ(settled, (std::vector<std::string>{"settle 1 ''", "settle 2 ''"}));
    EXPECT_FALSE(source->Asks(kHost));
    EXPECT_TRUE(source->Asks(kOtherHost));
    source->EndSweep();
    EXPECT_TRUE(source->Asks(kHost));
  }
}

TEST(HostSourceTest, ARefusalFromTheHostsPortSettlesTheQueryThatSentIt) {
  struct Row {
    std::string label;
    Endpoint to;
    SocketId socket;
    std::uint16_t id;
    bool settles;
  };
  for (const Kind& kind : Kinds()) {
    for (const auto& row : std::vector<Row>{
             {"refused", Endpoint(kHost, kPort), kSocket, kId, true},
             {"other_port", Endpoint(kHost, kPort + 1), kSocket, kId, false},
             {"other_address", Endpoint(kOtherHost, kPort), kSocket, kId, false},
             {"other_socket", Endpoint(kHost, kPort), kSocket + 1, kId, false},
             {"other_id", Endpoint(kHost, kPort), kSocket, kOtherId, false},
         }) {
      SCOPED_TRACE(kind.label + " " + row.label);
      QueryTable table;
      const auto source = kind.make();
      OpenQueryOn(table, source->Kind(), kHost, kId, kSocket);
      const std::vector<std::string> expected =
          row.settles ? std::vector<std::string>{"settle 1 ''"} : std::vector<std::string>{};
      EXPECT_EQ(Describe(source->OnRefusal(table, row.socket, row.to, kind.query(row.id))), expected);
    }
  }
}

}  // namespace
}  // namespace vantrel
