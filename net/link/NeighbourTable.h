// This network namespace's IPv4 neighbour table, as the kernel reports it over netlink, and the
// size the kernel lets the table grow to. Every echo sent through the IP stack to an address on a
// directly connected link needs an entry here first; the kernel's table is shared by every
// namespace of the machine and refuses new entries beyond its limit (see NeighbourBudget).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/Ipv4Address.h"

namespace vantrel {

// One entry, as a dump of the table reports it.
struct NeighbourEntry {
  Ipv4Address address;
  std::uint16_t state = 0;  // NUD_* of <linux/neighbour.h>
  // References to the entry besides the table's own (nda_cacheinfo's ndm_refcnt): a pending
  // state timer, a packet on its way out. The kernel frees only entries that nothing else holds.
  std::uint32_t holders = 0;
  std::chrono::milliseconds sinceUpdate{0};  // since the entry's state last changed
};

// The seam between the budget and the kernel.
class NeighbourTable {
 public:
  virtual ~NeighbourTable() = default;
  // Every IPv4 entry of this namespace; nullopt when the table cannot be read.
  virtual std::optional<std::vector<NeighbourEntry>> Read() = 0;
};

// Reads the table with one RTM_GETNEIGH dump per call, over a netlink socket (libmnl) it keeps.
class NetlinkNeighbourTable final : public NeighbourTable {
 public:
  // nullopt when no netlink socket opens.
  static std::optional<NetlinkNeighbourTable> Open();
  ~NetlinkNeighbourTable() override;
  NetlinkNeighbourTable(NetlinkNeighbourTable&&) noexcept;
  NetlinkNeighbourTable& operator=(NetlinkNeighbourTable&&) noexcept;

  std::optional<std::vector<NeighbourEntry>> Read() override;

 private:
  struct Socket;
  explicit NetlinkNeighbourTable(std::unique_ptr<Socket> socket);
  std::unique_ptr<Socket> socket_;
  std::uint32_t sequence_ = 0;
};

// The entries the kernel allows in its IPv4 neighbour table, for every namespace together
// (gc_thresh3): from the table's own description over netlink (RTM_GETNEIGHTBL, which every
// namespace gets), else from the file only the initial namespace has, else the kernel's default.
std::size_t NeighbourTableLimit();
// The first of those: gc_thresh3 of the IPv4 table over netlink; nullopt when it cannot be read.
std::optional<std::size_t> ReadNeighbourTableLimit();
inline constexpr std::size_t kDefaultNeighbourTableLimit = 1024;

}  // namespace vantrel
