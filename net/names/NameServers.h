// The name servers that PTR queries go to: those of /etc/resolv.conf (and the LOCALDOMAIN and
// RES_OPTIONS variables), as c-ares reads them, or a list the caller gives instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/names/Endpoint.h"
#include "net/names/NamePorts.h"

namespace vantrel {

// Only IPv4 servers are read today; the endpoint has room for an IPv6 one and its scope id.
using NameServer = Endpoint;

// More than any resolver asks (the C library asks three).
constexpr std::size_t kMostNameServers = 8;

// The first kMostNameServers IPv4 name servers, in the order they are to be asked. `overrides`: "address:port,..." to
// use instead of the system's. Servers reachable only over IPv6 are left out: the queries leave
// from IPv4 sockets. Throws NameServiceError when the configuration cannot be read or
// `overrides` is not such a list.
std::vector<NameServer> ReadNameServers(const std::string& overrides = {});

}  // namespace vantrel
