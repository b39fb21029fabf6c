/*
 * Converts between host-order addresses and ports and the kernel's socket address structures.
 * Everything lives in one zeroed storage whose family field tells which structure was copied in,
 * so the accessors choose by family, copy the storage out as that structure and convert from
 * network order. Families other than IPv4 and IPv6 never get in, which leaves the default branches
 * to an endpoint with no address.
 */
#include "net/names/Endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstring>

namespace vantrel {
namespace {

// Copies, so that the storage is never read through another type.
sockaddr_in AsIpv4(const sockaddr_storage& storage) {
  sockaddr_in ipv4{};
  std::memcpy(&ipv4, &storage, sizeof ipv4);
  return ipv4;
}

sockaddr_in6 AsIpv6(const sockaddr_storage& storage) {
  sockaddr_in6 ipv6{};
  std::memcpy(&ipv6, &storage, sizeof ipv6);
  return ipv6;
}

}  // namespace

Endpoint::Endpoint(Ipv4Address address, std::uint16_t port) {
  sockaddr_in ipv4{};
  ipv4.sin_family = AF_INET;
  ipv4.sin_port = htons(port);
  ipv4.sin_addr.s_addr = htonl(address.Value());
  // The structure goes in at the front, where its family field lines up with ss_family; the rest
  // stays zero.
  std::memcpy(&storage_, &ipv4, sizeof ipv4);
}

std::optional<Endpoint> Endpoint::FromSocketAddress(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return std::nullopt;
  // A longer length is fine, as only the family's own structure is copied; with a shorter one the
  // copy would read past the caller's bytes.
  const bool ipv4 = address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in));
  const bool ipv6 = address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6));
  if (!ipv4 && !ipv6) return std::nullopt;
  Endpoint endpoint;
  std::memcpy(&endpoint.storage_, address, ipv4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
  return endpoint;
}

std::optional<Ipv4Address> Endpoint::Ipv4() const {
  if (Family() != AF_INET) return std::nullopt;
  return Ipv4Address(ntohl(AsIpv4(storage_).sin_addr.s_addr));
}

std::uint16_t Endpoint::Port() const {
  switch (Family()) {
    case AF_INET:
      return ntohs(AsIpv4(storage_).sin_port);
    case AF_INET6:
      return ntohs(AsIpv6(storage_).sin6_port);
    default:
      return 0;
  }
}

socklen_t Endpoint::SocketAddressLength() const {
  switch (Family()) {
    case AF_INET:
      return sizeof(sockaddr_in);
    case AF_INET6:
      return sizeof(sockaddr_in6);
    default:
      return 0;
  }
}

std::string Endpoint::ToString() const {
  if (const auto ipv4 = Ipv4()) return ipv4->ToString() + ":" + std::to_string(Port());
  if (Family() != AF_INET6) return "(none)";
  const sockaddr_in6 ipv6 = AsIpv6(storage_);
  std::array<char, INET6_ADDRSTRLEN> text{};
  ::inet_ntop(AF_INET6, &ipv6.sin6_addr, text.data(), text.size());
  // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about "literal" + std::string.
  std::string written("[");
  written.append(text.data());
  // A zero scope id means none is set, so the "%" part is left out.
  if (ipv6.sin6_scope_id != 0) written.append("%").append(std::to_string(ipv6.sin6_scope_id));
  written.append("]:").append(std::to_string(Port()));
  return written;
}

// Compares field by field, not the whole storage: padding and the IPv6 flow information may differ
// for the same peer. Both sides are in network order, so ports need no conversion.
bool operator==(const Endpoint& a, const Endpoint& b) {
  if (a.Family() != b.Family()) return false;
  switch (a.Family()) {
    case AF_INET: {
      const sockaddr_in x = AsIpv4(a.storage_);
      const sockaddr_in y = AsIpv4(b.storage_);
      return x.sin_addr.s_addr == y.sin_addr.s_addr && x.sin_port == y.sin_port;
    }
    case AF_INET6: {
      const sockaddr_in6 x = AsIpv6(a.storage_);
      const sockaddr_in6 y = AsIpv6(b.storage_);
      return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0 && x.sin6_port == y.sin6_port &&
             x.sin6_scope_id == y.sin6_scope_id;
    }
    default:
      return true;
  }
}

}  // namespace vantrel
