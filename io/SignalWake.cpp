#include "io/SignalWake.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace vantrel {
namespace {

// All that a signal handler may reach: the first signal, and the descriptor it bumps (-1: no
// SignalWake installed). std::atomic<int> is lock-free, so both are safe in a handler.
std::atomic<int> firstSignal{0};
std::atomic<int> wakeDescriptor{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnWakeSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  const int fd = wakeDescriptor.load();
  if (fd >= 0) Notifier::NotifyDescriptor(fd);
  errno = savedErrno;
}

}  // namespace

SignalWake::SignalWake(std::initializer_list<int> caught, const Notifier& wake)
    : signals_(caught), previous_(caught.size()) {
  int none = -1;
  if (!wakeDescriptor.compare_exchange_strong(none, wake.Descriptor()))
    throw std::logic_error("a second SignalWake while one is installed");
  firstSignal.store(0);
  struct sigaction action {};
  action.sa_handler = OnWakeSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < signals_.size(); ++i) ::sigaction(signals_[i], &action, &previous_[i]);
}

SignalWake::~SignalWake() {
  for (std::size_t i = 0; i < signals_.size(); ++i) ::sigaction(signals_[i], &previous_[i], nullptr);
  wakeDescriptor.store(-1);
}

int SignalWake::FirstSignal() const { return firstSignal.load(); }

}  // namespace vantrel
