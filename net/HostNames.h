// Name lookups through the system resolver (getaddrinfo / getnameinfo, which follow
// /etc/nsswitch.conf, /etc/hosts and the DNS settings). Every routine may be called from several
// threads at once.
#pragma once

#include <string>

#include "net/Prober.h"

namespace vantrel {

// Dotted address text: the name a reverse lookup finds. Anything else: the canonical name of a
// forward lookup. Empty when nothing is found.
std::string LookupHostName(const std::string& text);

class SystemResolver final : public NameResolver {
 public:
  std::string Lookup(const std::string& dotted) override;
};

// The first IPv4 address of this machine's host name; when the name does not resolve, the first
// IPv4 address of a network interface other than loopback; else "127.0.0.1". Always dotted text.
std::string GetLocalIPAddress();

}  // namespace vantrel
