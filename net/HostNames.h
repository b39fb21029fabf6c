// This machine's own address. Name lookups for other machines are in SystemNameResolver.h.
#pragma once

#include <string>

namespace vantrel {

// The first IPv4 address of this machine's host name; when the name does not resolve, the first
// IPv4 address of a network interface other than loopback; else "127.0.0.1". Always dotted text.
std::string GetLocalIPAddress();

}  // namespace vantrel
