// Where a query goes or an answer comes from: an address and a port, of IPv4 or IPv6 (with its
// scope id, for a link-local address), kept as the socket address the kernel takes and gives.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/Ipv4Address.h"

namespace vantrel {

class Endpoint {
 public:
  // No address (AF_UNSPEC): equal only to another such.
  Endpoint() = default;
  // Not explicit, so that lists of IPv4 endpoints read as {address, port} pairs.
  Endpoint(Ipv4Address address, std::uint16_t port);
  // An AF_INET or AF_INET6 socket address; nullopt for any other family or a short length.
  static std::optional<Endpoint> FromSocketAddress(const sockaddr* address, socklen_t length);

  int Family() const { return storage_.ss_family; }
  // The IPv4 address; nullopt for IPv6 or no address.
  std::optional<Ipv4Address> Ipv4() const;
  std::uint16_t Port() const;
  const sockaddr* SocketAddress() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t SocketAddressLength() const;
  // "198.18.0.53:53", "[fe80::1%2]:53".
  std::string ToString() const;

  // Same family, address, port and, for IPv6, scope id.
  friend bool operator==(const Endpoint& a, const Endpoint& b);

 private:
  sockaddr_storage storage_{};
};

}  // namespace vantrel
