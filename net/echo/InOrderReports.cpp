/*
 * Decisions arriving in any order become ordered reports through one state per address and a
 * cursor, next_, that stops at the first undecided one.
 */
#include "net/echo/InOrderReports.h"

namespace vantrel {

void InOrderReports::Decide(std::size_t index, bool answered) {
  // Dropping repeats here keeps an index from entering answered_ twice.
  if (index >= outcomes_.size() || outcomes_[index] != Outcome::Undecided) return;
  outcomes_[index] = answered ? Outcome::Answered : Outcome::Silent;
  if (answered) answered_.push_back(index);
}

std::vector<InOrderReports::Report> InOrderReports::TakeReports() {
  std::vector<Report> reports;
  for (; next_ < outcomes_.size(); ++next_) {
    const Outcome outcome = outcomes_[next_];
    // With 0 and 2 decided, only 0 goes out; deciding 1 then releases 1 and 2.
    if (outcome == Outcome::Undecided) break;
    if (outcome != Outcome::TakenEarly) reports.emplace_back(next_, outcome == Outcome::Answered);
  }
  return reports;
}

std::vector<std::size_t> InOrderReports::TakeAnswered() {
  std::vector<std::size_t> answered;
  answered.swap(answered_);
  return answered;
}

std::vector<std::size_t> InOrderReports::TakeAnsweredUnreported() {
  std::vector<std::size_t> answered;
  for (std::size_t index = next_; index < outcomes_.size(); ++index) {
    if (outcomes_[index] != Outcome::Answered) continue;
    // next_ stays put, since undecided addresses before this one may still be reported.
    outcomes_[index] = Outcome::TakenEarly;
    answered.push_back(index);
  }
  return answered;
}

}  // namespace vantrel
