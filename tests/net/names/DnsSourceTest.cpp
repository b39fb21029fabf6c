// DNS as a source, with fake responses and refusals: which name servers it asks, in what order,
// and which responses count. No datagram is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/names/DnsMessage.h"
#include "net/names/DnsSource.h"
#include "tests/net/names/SourceTesting.h"
#include "tools/names/PtrAnswer.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using source_testing::Describe;
using source_testing::OpenQueryOn;
using Bytes = std::vector<std::uint8_t>;

// Puts open queries into a QueryTable, hands DnsSource answers and refusals as if a socket had
// brought them, and compares the steps it returns, written as text by Describe. Which server is
// asked next is kept with the query: PrepareResend or a failure moves it on, and the next call of
// Query shows the new server. The calls within the first and last tests therefore build on each
// other, while each row of the table starts afresh.
const Endpoint kFirstServer(Ipv4Address::FromOctets(198, 18, 0, 53), 53);
// A port other than 53 shows that each server is asked on its own port.
const Endpoint kSecondServer(Ipv4Address::FromOctets(198, 18, 0, 54), 5300);
const Ipv4Address kHost = Ipv4Address::FromOctets(198, 18, 1, 7);
constexpr std::uint16_t kId = 0x1234;
constexpr std::uint16_t kOtherId = 0x1235;
constexpr SocketId kSocket = 3;

// Only the low four bits of byte 3, the response code, become 2, which is server failure in DNS.
// The id and question stay those of the query, so the answer still matches it.
Bytes ServerFailure(const Bytes& query) {
  Bytes answer = BuildPtrAnswer(query, "");
  answer[3] = static_cast<std::uint8_t>((answer[3] & 0xF0) | 2);
  return answer;
}

TEST(DnsSourceTest, AsksTheNameServersInTurnWithRecursionDesired) {
  QueryTable table;
  const DnsSource dns({kFirstServer, kSecondServer}, 900ms);
  // The second try comes after a third of the timeout: 900 / 3 = 300 ms.
  EXPECT_EQ(dns.Timing().resendAfter, 300ms);
  EXPECT_EQ(dns.Timing().timeout, 900ms);
  EXPECT_TRUE(dns.Asks(kHost));
  EXPECT_FALSE(DnsSource({}, 900ms).Asks(kHost)) << "no name server: nothing to ask";

  // A reference into the table, so PrepareResend changes the entry that the next Query call reads.
  PendingQuery& pending = table.Find(OpenQueryOn(table, NameSource::Dns, kHost, kId, kSocket))->Of(NameSource::Dns);
  const QueryDatagram first = dns.Query(kHost, pending);
  EXPECT_EQ(first.to, kFirstServer);
  EXPECT_EQ(first.bytes, BuildPtrQuery(kId, kHost, Recursion::Desired));
  dns.PrepareResend(pending);
  EXPECT_EQ(dns.Query(kHost, pending).to, kSecondServer);
  // With two servers the second resend wraps round to the first.
  dns.PrepareResend(pending);
  EXPECT_EQ(dns.Query(kHost, pending).to, kFirstServer);
}

TEST(DnsSourceTest, TakesOnlyAResponseToTheQuestionAskedFromANameServerAsked) {
  const Bytes query = BuildPtrQuery(kId, kHost, Recursion::Desired);
  const Bytes named = BuildPtrAnswer(query, "pc.test");
  struct Row {
    std::string label;
    Endpoint from;
    SocketId socket;
    Bytes bytes;
    std::vector<std::string> steps;
  };
  // The rows mostly change one thing from "named". An answer counts from either configured server,
  // even though this query was never sent to the second, but address and port must both match.
  // Having no such name settles the query, while a server failure passes it on. The 20 bytes of
  // "malformed" hold the whole 12-byte header with the right id but only part of the question, so
  // a matching id alone is not enough.
  for (const auto& row : std::vector<Row>{
           {"named", kFirstServer, kSocket, named, {"settle 1 'pc.test'"}},
           {"from_another_server_asked", kSecondServer, kSocket, named, {"settle 1 'pc.test'"}},
           {"no_such_name", kFirstServer, kSocket, BuildPtrAnswer(query, ""), {"settle 1 ''"}},
           {"server_failure", kFirstServer, kSocket, ServerFailure(query), {"ask again 1"}},
           {"from_another_port", Endpoint(Ipv4Address::FromOctets(198, 18, 0, 53), 5353), kSocket, named, {}},
           {"from_a_host_not_asked", Endpoint(kHost, 53), kSocket, named, {}},
           {"to_another_socket", kFirstServer, kSocket + 1, named, {}},
           {"other_id", kFirstServer, kSocket, BuildPtrAnswer(BuildPtrQuery(kOtherId, kHost), "pc.test"), {}},
           {"other_question",
            kFirstServer,
            kSocket,
            BuildPtrAnswer(BuildPtrQuery(kId, Ipv4Address::FromOctets(198, 18, 1, 8)), "pc.test"),
            {}},
           {"a_query", kFirstServer, kSocket, query, {}},
           {"malformed", kFirstServer, kSocket, Bytes(named.begin(), named.begin() + 20), {}},
       }) {
    SCOPED_TRACE(row.label);
    QueryTable table;
    DnsSource dns({kFirstServer, kSecondServer}, 900ms);
    OpenQueryOn(table, NameSource::Dns, kHost, kId, kSocket);
    EXPECT_EQ(Describe(dns.OnAnswer(table, row.socket, row.from, row.bytes)), row.steps);
  }
}

// A server failure, or a refusal of the datagram sent to the query's server, passes the query to
// the next server at once; when every server has said so, DNS has no name for it.
TEST(DnsSourceTest, PassesTheQueryOnUntilEveryServerHasFailed) {
  const Bytes query = BuildPtrQuery(kId, kHost, Recursion::Desired);
  QueryTable table;
  DnsSource dns({kFirstServer, kSecondServer}, 900ms);
  const QueryId id = OpenQueryOn(table, NameSource::Dns, kHost, kId, kSocket);
  // Stays bound to the table's entry, so it shows the server that OnRefusal moves the query to.
  const PendingQuery& pending = table.Find(id)->Of(NameSource::Dns);

  // These four mismatches must leave the query as it was: the matching refusal after them is
  // accepted only while the first server is still the one asked.
  EXPECT_TRUE(dns.OnRefusal(table, kSocket, kSecondServer, query).empty()) << "not the server asked";
  EXPECT_TRUE(dns.OnRefusal(table, kSocket, kFirstServer, BuildPtrQuery(kOtherId, kHost)).empty()) << "other id";
  EXPECT_TRUE(dns.OnRefusal(table, kSocket + 1, kFirstServer, query).empty()) << "other socket";
  EXPECT_TRUE(dns.OnRefusal(table, kSocket, kFirstServer, Bytes(query.begin(), query.begin() + 20)).empty())
      << "question cut short";
  EXPECT_EQ(Describe(dns.OnRefusal(table, kSocket, kFirstServer, query)), std::vector<std::string>{"ask again 1"});
  EXPECT_EQ(dns.Query(kHost, pending).to, kSecondServer);
  // A refusal counts only from the server now asked, unlike an answer. Were this repeat counted,
  // it would be the second failure of two and settle the query before the second server had
  // replied.
  EXPECT_TRUE(dns.OnRefusal(table, kSocket, kFirstServer, query).empty()) << "the first server is no longer asked";
  // This failure comes as an answer and the earlier one as a refusal; both count towards the same
  // end, so no server is left and the query settles without a name.
  EXPECT_EQ(Describe(dns.OnAnswer(table, kSocket, kSecondServer, ServerFailure(query))),
            std::vector<std::string>{"settle 1 ''"});
}

}  // namespace
}  // namespace vantrel
