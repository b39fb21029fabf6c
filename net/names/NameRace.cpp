#include "net/names/NameRace.h"

namespace vantrel {

void NameRace::Settle(NameSource source, std::string name) {
  auto& result = results_[Index(source)];
  if (!result) result = std::move(name);
}

std::optional<std::string> NameRace::Decision() const {
  for (const auto& result : results_) {
    if (!result) return std::nullopt;
    if (!result->empty()) return *result;
  }
  return std::string();
}

}  // namespace vantrel
