#include "net/link/LinkWatch.h"

#include <net/if.h>

#include <array>
#include <cstring>

#include "net/wire/InterfaceList.h"

namespace vantrel {

LinkCondition LookAtLink(const std::string& name, Ipv4Address address) {
  const auto interfaces = InterfaceList::Read();
  // Nothing can be read: assume nothing changed rather than end a sweep on a guess.
  if (!interfaces) return LinkCondition::Up;
  bool listed = false;
  bool up = false;
  bool ours = false;
  for (const ifaddrs& entry : *interfaces) {
    if (std::strcmp(entry.ifa_name, name.c_str()) != 0) continue;
    listed = true;
    up = (entry.ifa_flags & IFF_UP) && (entry.ifa_flags & IFF_RUNNING);
    if (Ipv4AddressOf(entry) == address) ours = true;
  }
  if (!listed || !ours) return LinkCondition::AddressGone;
  return up ? LinkCondition::Up : LinkCondition::Down;
}

std::optional<LinkWatch> LinkWatch::Open(int interfaceIndex, Ipv4Address address) {
  auto events = AddressEvents::Open();
  std::array<char, IF_NAMESIZE> name{};
  if (!events || ::if_indextoname(static_cast<unsigned>(interfaceIndex), name.data()) == nullptr) return std::nullopt;
  LinkWatch watch(std::move(*events), interfaceIndex, name.data(), address);
  // Whatever happened before the socket joined the groups is seen here.
  watch.condition_ = watch.Look();
  return watch;
}

LinkCondition LinkWatch::Refresh() {
  if (events_.Drain()) condition_ = Look();
  return condition_;
}

LinkCondition LinkWatch::Look() const {
  // An interface renamed or removed and another given its index is not ours any more.
  std::array<char, IF_NAMESIZE> name{};
  if (::if_indextoname(static_cast<unsigned>(interfaceIndex_), name.data()) == nullptr || name_ != name.data())
    return LinkCondition::AddressGone;
  return LookAtLink(name_, address_);
}

}  // namespace vantrel
