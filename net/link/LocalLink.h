// Which directly connected Ethernet link, if any, holds every address of a sweep. Echoes to such
// addresses wait in the kernel until it has resolved the neighbour, and the kernel's neighbour
// table (about 1,024 entries, each unanswered one held about 3 s) then caps the pace of a sweep.
#pragma once

#include <optional>
#include <set>
#include <span>

#include "base/Ipv4Address.h"
#include "net/wire/InterfaceList.h"

namespace vantrel {

// The subnet of that link (the one type the helper uses too), and this machine's own addresses,
// which are never probed.
struct LocalLink : EthernetSubnet {
  std::set<Ipv4Address> ownAddresses;  // every IPv4 address of this machine
};

// The link when all addresses lie in the subnet of one Ethernet interface that is up and uses
// ARP, and the kernel's routes send the first and last of them straight out of that interface
// (no gateway). nullopt otherwise, or when the interfaces or routes cannot be read.
std::optional<LocalLink> FindConnectedLink(std::span<const Ipv4Address> addresses);

}  // namespace vantrel
