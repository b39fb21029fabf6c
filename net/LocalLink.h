// Which directly connected Ethernet link, if any, holds every address of a sweep. Echoes to such
// addresses wait in the kernel until it has resolved the neighbour, and the kernel's neighbour
// table (about 1,024 entries, each unanswered one held about 3 s) then caps the pace of a sweep.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "net/ArpPacket.h"

namespace vantrel {

struct LocalLink {
  int interfaceIndex = 0;
  MacAddress mac{};
  std::uint32_t address = 0;    // ours on that link (host byte order)
  std::uint32_t broadcast = 0;  // the subnet's broadcast address
  std::unordered_set<std::uint32_t> ownAddresses;  // every IPv4 address of this machine
};

// The link when all addresses lie in the subnet of one Ethernet interface that is up and uses
// ARP, and the kernel's routes send the first and last of them straight out of that interface
// (no gateway). nullopt otherwise, or when the interfaces or routes cannot be read.
std::optional<LocalLink> FindConnectedLink(std::span<const std::uint32_t> addresses);

}  // namespace vantrel
