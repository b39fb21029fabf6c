// The seam between the scan and name lookups.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "base/Ipv4Address.h"

namespace vantrel {

class NameResolver {
 public:
  // Receives the computer name; empty when none was found.
  using Done = std::function<void(std::string name)>;

  virtual ~NameResolver() = default;
  // Starts finding the computer name of `address` and returns at once; never blocks on the
  // network. `done` is called exactly once, from any thread, unless `stop` is requested before
  // the answer is delivered: then the query is dropped (it stops occupying any thread or socket)
  // and `done` is not called. The destructor drops every query still open and returns promptly;
  // no `done` runs after it returns.
  virtual void Resolve(Ipv4Address address, std::stop_token stop, Done done) = 0;
};

}  // namespace vantrel
