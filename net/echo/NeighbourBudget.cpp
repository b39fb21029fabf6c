#include "net/echo/NeighbourBudget.h"

#include <linux/neighbour.h>

#include <algorithm>

namespace vantrel {

std::size_t NeighbourBudget::MarginFor(std::size_t limit) { return std::max<std::size_t>(64, limit / 8); }

NeighbourBudget::NeighbourBudget(std::size_t limit) : limit_(limit), margin_(MarginFor(limit)) {}

bool NeighbourBudget::Unreclaimable(const NeighbourEntry& entry) {
  // PERMANENT entries are set by hand and are outside the limit altogether.
  if (entry.state & NUD_PERMANENT) return false;
  // Held by a timer or a packet: never freed, whatever its age.
  if (entry.holders > 0) return true;
  if (entry.state & (NUD_INCOMPLETE | NUD_REACHABLE | NUD_DELAY | NUD_PROBE)) return true;
  // FAILED goes at once; anything else once it has not been updated for kReclaimAge.
  if (entry.state & NUD_FAILED) return false;
  return entry.sinceUpdate < kReclaimAge;
}

void NeighbourBudget::Update(std::span<const NeighbourEntry> entries, EchoTimePoint now) {
  held_.clear();
  for (const NeighbourEntry& entry : entries) {
    if (Unreclaimable(entry)) held_.insert(entry.address);
  }
  nextRead_ = now + kReadInterval;
}

std::size_t NeighbourBudget::Available() const {
  const std::size_t usable = limit_ > margin_ ? limit_ - margin_ : 0;
  return usable > held_.size() ? usable - held_.size() : 0;
}

}  // namespace vantrel
