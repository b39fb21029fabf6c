// The scan's three states and the moves allowed between them:
//
//   BeforeFirstScan --Begin--> Scanning --End--> AfterScan --Begin--> Scanning ...
//
// The window shows the state on its buttons and caption; the export is offered only after a scan.
#pragma once

#include <stdexcept>
#include <string_view>

namespace vantrel {

enum class ScanState { BeforeFirstScan, Scanning, AfterScan };

std::string_view ScanStateName(ScanState state);

// A move that the state machine does not allow; a fault of the caller.
class IllegalScanTransition : public std::logic_error {
 public:
  IllegalScanTransition(ScanState from, ScanState to);
};

class ScanStateMachine {
 public:
  ScanState State() const { return state_; }
  static bool Allowed(ScanState from, ScanState to);
  // Moves to `to`; throws IllegalScanTransition, and stays, when the move is not allowed.
  void MoveTo(ScanState to);

 private:
  ScanState state_ = ScanState::BeforeFirstScan;
};

}  // namespace vantrel
