// The outcomes of one sweep's addresses, handed out strictly in address order: an outcome goes
// out as soon as its address and every one before it are decided, and each goes out once.
// Ahead of that order, the addresses that answered are told as their replies arrive, so that
// work on them (a name lookup) need not wait for the addresses before them to be decided; and
// when a sweep is stopped, the answered addresses not yet handed out can be taken at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantrel {

class InOrderReports {
 public:
  // (address index, answered)
  using Report = std::pair<std::size_t, bool>;

  explicit InOrderReports(std::size_t count) : outcomes_(count, Outcome::Undecided) {}

  // The address at `index` is decided: it answered or stayed silent. Only its first decision
  // counts.
  void Decide(std::size_t index, bool answered);

  // The outcomes now next in address order, lowest index first; each is handed out once, here or
  // by TakeAnsweredUnreported.
  std::vector<Report> TakeReports();
  // The addresses that answered since the last call, in the order their replies arrived, whether
  // or not the addresses before them are decided; each once.
  std::vector<std::size_t> TakeAnswered();
  // For a sweep that stops: the addresses that answered but whose report has not been handed out
  // (the ones before them are undecided), in address order. They count as handed out: TakeReports
  // passes over them later.
  std::vector<std::size_t> TakeAnsweredUnreported();

  // Every outcome is handed out.
  bool AllHandedOut() const { return next_ == outcomes_.size(); }

 private:
  enum class Outcome : std::uint8_t { Undecided, Answered, Silent, TakenEarly };
  std::vector<Outcome> outcomes_;
  std::size_t next_ = 0;               // the lowest index not yet handed out in order
  std::vector<std::size_t> answered_;  // answered since the last TakeAnswered
};

}  // namespace vantrel
