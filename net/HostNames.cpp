/*
 * Finds an IPv4 address for this machine by trying the host name, then the network interfaces,
 * then a fixed loopback text. Each helper reports failure as an empty string, which makes
 * GetLocalIPAddress fall through to the next source. Lists allocated by the C library are owned by
 * unique_ptrs, so early returns free them.
 */
#include "net/HostNames.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace vantrel {
namespace {

constexpr char kLoopbackText[] = "127.0.0.1";

struct AddrInfoFree {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

struct IfAddrsFree {
  void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};
using InterfaceList = std::unique_ptr<ifaddrs, IfAddrsFree>;

std::string DottedOf(const in_addr& address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  return ::inet_ntop(AF_INET, &address, text.data(), text.size()) ? std::string(text.data()) : std::string();
}

AddrInfoList ForwardLookup(const std::string& name, int family, int flags) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  // On failure `found` holds no list to free; the empty result makes the caller's loop run zero
  // times.
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return AddrInfoList();
  return AddrInfoList(found);
}

std::string HostNameAddress() {
  std::array<char, 256> name{};
  // The last byte is held back and stays zero, because a truncated name may come without a
  // terminator.
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return {};
  const AddrInfoList found = ForwardLookup(name.data(), AF_INET, 0);
  for (const addrinfo* entry = found.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET)
      return DottedOf(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
  }
  return {};
}

std::string InterfaceAddress() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return {};
  const InterfaceList list(raw);
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    // An interface can be listed without an address, so the null test must come before the family
    // is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    if ((ntohl(address.s_addr) >> 24) == 127) continue;
    return DottedOf(address);
  }
  return {};
}

}  // namespace

std::string GetLocalIPAddress() {
  if (std::string address = HostNameAddress(); !address.empty()) return address;
  if (std::string address = InterfaceAddress(); !address.empty()) return address;
  return kLoopbackText;
}

}  // namespace vantrel
