// This machine's own address, for the range a new list starts with. Name lookups for other
// machines are in net/names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Ipv4Address.h"

namespace vantrel {

// The IPv4 address of the interface that carries the default route: the address this machine has
// on the network it reaches everything else through. Without a default route: the first IPv4
// address of an interface other than loopback, else the first of the host name, else 127.0.0.1.
Ipv4Address GetLocalIPAddress();

// The interface of the default route with the lowest metric in the kernel's IPv4 routing table,
// as /proc/net/route shows it; nullopt when no default route is up.
std::optional<std::string> DefaultRouteInterface(std::string_view routeTable);

}  // namespace vantrel
