#include "net/HostNames.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <memory>

namespace vantrel {
namespace {

struct AddrInfoFree {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

std::string ReverseLookup(const in_addr& address) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_addr = address;
  std::array<char, NI_MAXHOST> name{};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, name.data(),
                    name.size(), nullptr, 0, NI_NAMEREQD) != 0)
    return {};
  return name.data();
}

AddrInfoList ForwardLookup(const std::string& name, int family, int flags) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return AddrInfoList();
  return AddrInfoList(found);
}

}  // namespace

std::string LookupHostName(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) == 1) return ReverseLookup(address);
  if (text.empty()) return {};
  const AddrInfoList found = ForwardLookup(text, AF_UNSPEC, AI_CANONNAME);
  if (!found || found->ai_canonname == nullptr) return {};
  return found->ai_canonname;
}

std::string SystemResolver::Lookup(const std::string& dotted) { return LookupHostName(dotted); }

}  // namespace vantrel
