// Turns signals into wake-ups of a Notifier. The handler only notes which signal came first and
// bumps the notifier's descriptor (both async-signal-safe); the thread that polls the descriptor
// does the work. The window ends the session this way, the command stops its sweep.
#pragma once

#include <csignal>
#include <initializer_list>
#include <vector>

#include "io/Notifier.h"

namespace vantrel {

class SignalWake {
 public:
  // Installs the handler for `caught` (with SA_RESTART, so that the process's other blocking
  // calls carry on); `wake` must outlive this. Only one SignalWake may exist at a time: throws
  // std::logic_error for a second one. The destructor puts the previous handlers back.
  SignalWake(std::initializer_list<int> caught, const Notifier& wake);
  ~SignalWake();
  SignalWake(const SignalWake&) = delete;
  SignalWake& operator=(const SignalWake&) = delete;

  // The first of the signals that came since this was made; 0 while none has.
  int FirstSignal() const;

 private:
  std::vector<int> signals_;
  std::vector<struct sigaction> previous_;
};

}  // namespace vantrel
