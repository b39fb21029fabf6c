#include "net/wire/ArpAnswers.h"

namespace vantrel {

std::optional<ProbeEventKind> TakeArpAnswer(ArpAnswers& answers, const MacAddress& named, const MacAddress& ours) {
  if (!IsUnicastMac(named) || named == ours) {
    if (answers.unusableSeen) return std::nullopt;
    answers.unusableSeen = true;
    return ProbeEventKind::ArpUnusable;
  }
  if (!answers.kept) {
    answers.kept = named;
    return ProbeEventKind::ArpAnswered;
  }
  if (*answers.kept == named || answers.conflictSeen) return std::nullopt;
  answers.conflictSeen = true;
  return ProbeEventKind::ArpConflict;
}

}  // namespace vantrel
