/*
 * Judges each ARP reply against the state of its address, which changes only when something is
 * reported.
 */
#include "net/wire/ArpAnswers.h"

namespace vantrel {

std::optional<ArpTake> TakeArpAnswer(ArpAnswers& answers, const MacAddress& named, const MacAddress& ours) {
  if (!IsUnicastMac(named) || named == ours) {
    if (answers.unusableSeen) return std::nullopt;
    answers.unusableSeen = true;
    return ArpTake::Unusable;
  }
  if (!answers.kept) {
    answers.kept = named;
    return ArpTake::Answered;
  }
  // Usable MACs A, B, A, C in turn give Answered, Conflict, nullopt, nullopt.
  if (*answers.kept == named || answers.conflictSeen) return std::nullopt;
  answers.conflictSeen = true;
  return ArpTake::Conflict;
}

}  // namespace vantrel
