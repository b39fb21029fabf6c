// Sockets for the queries that the program matches to their answers itself (NetBIOS node status,
// multicast DNS). Each socket is bound to a fresh port that the kernel picks at random from its
// ephemeral range, serves a small batch of queries and is closed once the last of them has ended,
// so a host that sees its own query learns the port of a few others' at most, and a forger who
// does not see the query must guess the port as well as the 16-bit transaction id. The sockets
// report the ICMP errors their queries bring back (UdpSocket::ReceiveRefusal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "net/names/UdpSocket.h"

namespace vantrel {

class QueryPorts {
 public:
  using SocketId = std::uint32_t;

  // `batch`: queries per socket while fewer than `maxSockets` are open; beyond that, new queries
  // take the open sockets in turn (so the descriptors stay bounded).
  QueryPorts(std::size_t batch, std::size_t maxSockets);

  // The socket for a new query; nullopt when no socket is open and none can be.
  std::optional<SocketId> Take();
  // The query that took `id` has ended; the socket closes once no query holds it.
  void Release(SocketId id);

  // nullptr when the socket is closed.
  const UdpSocket* Socket(SocketId id) const;
  // Every open socket, for polling.
  std::vector<std::pair<SocketId, int>> Descriptors() const;
  std::size_t OpenSockets() const { return sockets_.size(); }

 private:
  struct Entry {
    UdpSocket socket;
    std::size_t open = 0;   // queries holding it
    std::size_t taken = 0;  // queries it was given
  };

  std::optional<SocketId> Open();
  std::optional<SocketId> NextShared();

  const std::size_t batch_;
  const std::size_t maxSockets_;
  std::map<SocketId, Entry> sockets_;
  std::optional<SocketId> current_;  // the socket new queries join while it has room
  SocketId nextId_ = 1;
  SocketId lastShared_ = 0;  // the socket NextShared gave last
};

}  // namespace vantrel
