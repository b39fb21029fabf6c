// The sockets of NetBIOS and multicast DNS queries: a fresh port per small batch, a bounded number
// open, each closed when its last query ends. Sockets are opened on loopback; nothing is sent.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "net/names/QueryPorts.h"

namespace vantrel {
namespace {

TEST(QueryPortsTest, FreshPortPerBatchBoundedSocketsClosedWhenIdle) {
  QueryPorts ports(3, 2);
  std::vector<QueryPorts::SocketId> taken;
  for (int i = 0; i < 6; ++i) taken.push_back(*ports.Take());
  // Two batches of three, each on a socket of its own with its own port.
  EXPECT_EQ(taken[0], taken[2]);
  EXPECT_EQ(taken[3], taken[5]);
  EXPECT_NE(taken[0], taken[3]);
  EXPECT_NE(ports.Socket(taken[0])->LocalPort(), ports.Socket(taken[3])->LocalPort());
  EXPECT_EQ(ports.OpenSockets(), 2u);

  // At the limit, new queries take the open sockets in turn.
  const QueryPorts::SocketId seventh = *ports.Take();
  const QueryPorts::SocketId eighth = *ports.Take();
  EXPECT_NE(seventh, eighth);
  EXPECT_EQ(std::set<QueryPorts::SocketId>({seventh, eighth}), std::set<QueryPorts::SocketId>({taken[0], taken[3]}));
  EXPECT_EQ(ports.OpenSockets(), 2u);
  EXPECT_EQ(ports.Descriptors().size(), 2u);

  // A socket closes when the last query holding it ends; then a new batch gets a new socket.
  for (const QueryPorts::SocketId id : {taken[0], taken[1], taken[2]}) ports.Release(id);
  ASSERT_NE(ports.Socket(taken[0]), nullptr) << "still held by the seventh or eighth query";
  ports.Release(taken[0]);
  EXPECT_EQ(ports.Socket(taken[0]), nullptr);
  EXPECT_EQ(ports.OpenSockets(), 1u);
  const QueryPorts::SocketId fresh = *ports.Take();
  EXPECT_NE(fresh, taken[0]);
  EXPECT_NE(fresh, taken[3]);

  // An idle socket with room left closes too: queries after a pause get a fresh port.
  QueryPorts idle(16, 8);
  const QueryPorts::SocketId first = *idle.Take();
  idle.Release(first);
  EXPECT_EQ(idle.OpenSockets(), 0u);
  EXPECT_NE(*idle.Take(), first);
  // Releasing what is not held changes nothing.
  idle.Release(first);
  idle.Release(999);
  EXPECT_EQ(idle.OpenSockets(), 1u);
}

}  // namespace
}  // namespace vantrel
