// How many echoes to new addresses on a directly connected link may go now, without the kernel's
// neighbour table overflowing. An echo sent through the IP stack to such an address needs a
// neighbour entry; the table holds at most `limit` entries for every namespace of the machine
// together, and when it is full the kernel refuses new entries (ENOBUFS) or drops the echo, and a
// live host is missed. The kernel makes room only by dropping entries that nothing else holds
// and that are FAILED or were last updated at least kReclaimAge ago; an entry waiting for its
// neighbour (INCOMPLETE, about 3 s), confirmed reachable (REACHABLE, about 15 to 45 s) or being
// checked again (DELAY, PROBE) is held by its state timer. So the entries of this namespace
// that cannot be reclaimed yet, plus the echoes about to create new ones, are kept under the
// limit less a margin.
//
// The table is read at most every kReadInterval (one netlink dump), never per echo; between two
// reads every echo to an address without an entry that is held counts as one entry more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_set>

#include "base/Ipv4Address.h"
#include "net/echo/EchoClock.h"
#include "net/link/NeighbourTable.h"

namespace vantrel {

class NeighbourBudget {
 public:
  // The kernel's forced garbage collection spares entries updated more recently than this.
  static constexpr std::chrono::seconds kReclaimAge{5};
  // How often the table is read while the budget is in use.
  static constexpr EchoDuration kReadInterval = std::chrono::milliseconds(200);

  // Entries kept free of `limit` for other namespaces, whose entries count against the same
  // limit but cannot be seen from here: the machine's own namespace holds its LAN neighbours (a
  // few dozen on most networks, more on a busy server's), and containers hold theirs. An eighth of
  // the limit, at least 64: 128 of the kernel's default 1,024.
  static std::size_t MarginFor(std::size_t limit);

  explicit NeighbourBudget(std::size_t limit);

  // Whether the table should be read again at `now`; true before the first read.
  bool ReadDue(EchoTimePoint now) const { return now >= nextRead_; }
  // When it should be read next.
  EchoTimePoint NextRead() const { return nextRead_; }
  // The table as read at `now`: its counts take the place of the last read's and of what was sent since.
  void Update(std::span<const NeighbourEntry> entries, EchoTimePoint now);
  // The table could not be read at `now`: the counts stay as they are until the next try.
  void ReadFailed(EchoTimePoint now) { nextRead_ = now + kReadInterval; }
  // Whether a send to `address` would hold one more entry: it has none that is held already.
  bool NeedsEntry(Ipv4Address address) const { return !held_.contains(address); }
  // An echo to `address` left: its entry (new, or one that could have been reclaimed) is held.
  void Sent(Ipv4Address address) { held_.insert(address); }
  // Echoes to addresses without a held entry that may go now.
  std::size_t Available() const;
  // Entries of this namespace held now, as far as this budget knows: those of the last read that
  // the kernel cannot reclaim yet, and those sent to since.
  std::size_t Held() const { return held_.size(); }
  std::size_t Limit() const { return limit_; }
  std::size_t Margin() const { return margin_; }

  // Whether the kernel cannot reclaim `entry` yet (it counts against the table's limit either way,
  // unless it is PERMANENT, which the limit leaves out).
  static bool Unreclaimable(const NeighbourEntry& entry);

 private:
  std::size_t limit_;
  std::size_t margin_;
  EchoTimePoint nextRead_ = EchoTimePoint::min();
  struct AddressHash {
    std::size_t operator()(Ipv4Address address) const { return std::hash<std::uint32_t>{}(address.Value()); }
  };
  std::unordered_set<Ipv4Address, AddressHash> held_;
};

}  // namespace vantrel
