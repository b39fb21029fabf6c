#include "net/names/QueryPorts.h"

#include <system_error>

namespace vantrel {

QueryPorts::QueryPorts(std::size_t batch, std::size_t maxSockets)
    : batch_(std::max<std::size_t>(batch, 1)), maxSockets_(std::max<std::size_t>(maxSockets, 1)) {}

std::optional<QueryPorts::SocketId> QueryPorts::Take() {
  if (current_ && sockets_.at(*current_).taken >= batch_) {
    const SocketId full = *current_;
    current_.reset();
    if (sockets_.at(full).open == 0) sockets_.erase(full);
  }
  if (!current_ && sockets_.size() < maxSockets_) current_ = Open();
  const std::optional<SocketId> chosen = current_ ? current_ : NextShared();
  if (!chosen) return std::nullopt;
  Entry& entry = sockets_.at(*chosen);
  ++entry.open;
  ++entry.taken;
  return chosen;
}

void QueryPorts::Release(SocketId id) {
  const auto found = sockets_.find(id);
  if (found == sockets_.end() || found->second.open == 0) return;
  if (--found->second.open > 0) return;
  // Idle: closed even with room left, so that queries after a pause (the next sweep) get a
  // fresh port.
  sockets_.erase(found);
  if (current_ == id) current_.reset();
}

const UdpSocket* QueryPorts::Socket(SocketId id) const {
  const auto found = sockets_.find(id);
  return found == sockets_.end() ? nullptr : &found->second.socket;
}

std::vector<std::pair<QueryPorts::SocketId, int>> QueryPorts::Descriptors() const {
  std::vector<std::pair<SocketId, int>> descriptors;
  descriptors.reserve(sockets_.size());
  for (const auto& [id, entry] : sockets_) descriptors.emplace_back(id, entry.socket.Descriptor());
  return descriptors;
}

std::optional<QueryPorts::SocketId> QueryPorts::Open() {
  try {
    // Port 0: the kernel picks a free port at random (Linux randomises unbound UDP ports).
    const SocketId id = nextId_++;
    sockets_.emplace(id, Entry{UdpSocket(Ipv4Address(), 0, UdpSocket::Refusals::Reported), 0, 0});
    return id;
  } catch (const std::system_error&) {
    return std::nullopt;  // out of descriptors or buffers: the open sockets serve
  }
}

std::optional<QueryPorts::SocketId> QueryPorts::NextShared() {
  if (sockets_.empty()) return std::nullopt;
  auto next = sockets_.upper_bound(lastShared_);
  if (next == sockets_.end()) next = sockets_.begin();
  lastShared_ = next->first;
  return lastShared_;
}

}  // namespace vantrel
