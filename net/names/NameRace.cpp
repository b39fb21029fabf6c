#include "net/names/NameRace.h"

namespace vantrel {

void NameRace::Settle(NameSource source, std::string name) {
  const std::uint8_t rank = Index(source);
  if (settled_[rank]) return;
  settled_[rank] = true;
  if (!name.empty() && (!bestRank_ || rank < *bestRank_)) {
    bestRank_ = rank;
    best_ = std::move(name);
  }
}

std::optional<std::string> NameRace::Decision() const {
  // Every source ranked above the best name (or every source, when none has a name) must have
  // settled without one.
  const std::size_t above = bestRank_ ? *bestRank_ : settled_.size();
  for (std::size_t rank = 0; rank < above; ++rank) {
    if (!settled_[rank]) return std::nullopt;
  }
  return bestRank_ ? best_ : std::string();
}

}  // namespace vantrel
