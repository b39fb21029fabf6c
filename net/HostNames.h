// Name lookups through the system resolver (getaddrinfo / getnameinfo, which follow
// /etc/nsswitch.conf, /etc/hosts and the DNS settings). Every routine may be called from several
// threads at once.
#pragma once

#include <string>

namespace vantrel {

class NameResolver {
 public:
  virtual ~NameResolver() = default;
  // Computer name of a dotted address, empty when none is found. Safe to call from several
  // threads at once.
  virtual std::string Lookup(const std::string& dotted) = 0;
};

// Dotted address text: the name a reverse lookup finds. Anything else: the canonical name of a
// forward lookup. Empty when nothing is found.
std::string LookupHostName(const std::string& text);

class SystemResolver final : public NameResolver {
 public:
  std::string Lookup(const std::string& dotted) override;
};

}  // namespace vantrel
