// The kernel's news about interfaces and their IPv4 addresses (a routing netlink socket joined
// to the link and IPv4 address groups), and where asked its IPv4 routes and policy rules too: a
// descriptor to wait on, and whether anything changed since the last look. It says only that
// something changed; what changed is read afresh. Opening it needs no privilege.
#pragma once

#include <optional>

#include "base/UniqueFd.h"

namespace vantrel {

class AddressEvents {
 public:
  enum class News { Addresses, AddressesAndRoutes };
  // nullopt when the system gives no such socket.
  static std::optional<AddressEvents> Open(News news = News::Addresses);

  int Descriptor() const { return fd_.Get(); }
  // Reads every message waiting, without blocking; true when any came (or the kernel dropped
  // some because they were not read in time: something changed all the same).
  bool Drain();

 private:
  explicit AddressEvents(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace vantrel
