// The table of open queries that the sources share, and the endpoints that queries go to:
// nothing is sent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <stop_token>
#include <vector>

#include "net/names/Endpoint.h"
#include "net/names/QueryTable.h"
#include "tests/net/names/SourceTesting.h"

namespace vantrel {
namespace {

using source_testing::OpenQueryOn;

const Ipv4Address kHost = Ipv4Address::FromOctets(198, 18, 1, 7);
const Ipv4Address kOtherHost = Ipv4Address::FromOctets(198, 18, 1, 8);

// An answer is matched by source, address, socket and id, and only to a query still waiting on
// that source; ids are handed out so that no two open queries share all four.
TEST(QueryTableTest, MatchesOpenQueriesAndKeepsTheirIdsApart) {
  QueryTable table;
  const QueryId first = OpenQueryOn(table, NameSource::NetBios, kHost, 7, 3, 1);
  const QueryId second = OpenQueryOn(table, NameSource::NetBios, kHost, 8, 3, 2);
  OpenQueryOn(table, NameSource::NetBios, kOtherHost, 9, 3, 3);
  EXPECT_EQ(table.Match(NameSource::NetBios, kHost, 3, 8), second);
  EXPECT_FALSE(table.Match(NameSource::NetBios, kHost, 4, 8));
  EXPECT_FALSE(table.Match(NameSource::MulticastDns, kHost, 3, 8));
  EXPECT_FALSE(table.Match(NameSource::NetBios, kOtherHost, 3, 8));
  EXPECT_EQ(table.OpenOn(NameSource::NetBios, kHost).size(), 2u);

  EXPECT_EQ(table.FreeTransactionId(NameSource::NetBios, kHost, 3, 7), 9) << "7 and 8 taken on socket 3";
  EXPECT_EQ(table.FreeTransactionId(NameSource::NetBios, kHost, 4, 7), 7) << "another socket";
  EXPECT_EQ(table.FreeTransactionId(NameSource::MulticastDns, kHost, 3, 7), 7) << "another source";
  EXPECT_EQ(table.FreeTransactionId(NameSource::NetBios, kOtherHost, 3, 7), 7) << "another address";

  table.Find(first)->Of(NameSource::NetBios).socket = kNoSocket;  // settled on NetBIOS
  EXPECT_FALSE(table.Match(NameSource::NetBios, kHost, 3, 7));
  EXPECT_EQ(table.OpenOn(NameSource::NetBios, kHost), std::vector<QueryId>{second});
  EXPECT_TRUE(table.Remove(first));
  EXPECT_FALSE(table.Remove(first));
  EXPECT_EQ(table.Find(first), nullptr);
  EXPECT_EQ(table.Size(), 2u);
}

TEST(QueryTableTest, ListsTheQueriesWhoseStopWasRequested) {
  QueryTable table;
  std::stop_source scan;
  const QueryId stopped{kHost.Value(), 1};
  table.Add({stopped, scan.get_token(), [](std::string) {}});
  table.Add({{kHost.Value(), 2}, {}, [](std::string) {}});
  EXPECT_TRUE(table.Stopped().empty());
  scan.request_stop();
  EXPECT_EQ(table.Stopped(), std::vector<QueryId>{stopped});
}

sockaddr_in6 LinkLocal(std::uint32_t scope) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(53);
  address.sin6_scope_id = scope;
  ::inet_pton(AF_INET6, "fe80::1", &address.sin6_addr);
  return address;
}

// A name server's endpoint holds an IPv4 address or an IPv6 one with its scope id; two are the
// same only with the same family, address, port and scope.
TEST(EndpointTest, HoldsIpv4OrIpv6WithItsScope) {
  const Endpoint ipv4(kHost, 53);
  EXPECT_EQ(ipv4.Ipv4(), kHost);
  EXPECT_EQ(ipv4.Port(), 53);
  EXPECT_EQ(ipv4.ToString(), "198.18.1.7:53");
  EXPECT_EQ(ipv4, Endpoint(kHost, 53));
  EXPECT_NE(ipv4, Endpoint(kHost, 54));
  EXPECT_NE(ipv4, Endpoint(kOtherHost, 53));
  EXPECT_EQ(Endpoint::FromSocketAddress(ipv4.SocketAddress(), ipv4.SocketAddressLength()), ipv4);

  const sockaddr_in6 scope2 = LinkLocal(2);
  const sockaddr_in6 scope3 = LinkLocal(3);
  const auto ipv6 = Endpoint::FromSocketAddress(reinterpret_cast<const sockaddr*>(&scope2), sizeof scope2);
  ASSERT_TRUE(ipv6);
  EXPECT_FALSE(ipv6->Ipv4());
  EXPECT_EQ(ipv6->Port(), 53);
  EXPECT_EQ(ipv6->ToString(), "[fe80::1%2]:53");
  EXPECT_EQ(ipv6->SocketAddressLength(), sizeof(sockaddr_in6));
  EXPECT_EQ(ipv6, Endpoint::FromSocketAddress(reinterpret_cast<const sockaddr*>(&scope2), sizeof scope2));
  EXPECT_NE(ipv6, Endpoint::FromSocketAddress(reinterpret_cast<const sockaddr*>(&scope3), sizeof scope3));
  EXPECT_NE(*ipv6, ipv4);
  EXPECT_FALSE(Endpoint::FromSocketAddress(reinterpret_cast<const sockaddr*>(&scope2), sizeof(sockaddr_in)))
      << "cut short";
}

}  // namespace
}  // namespace vantrel
