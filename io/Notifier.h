// One way to wake a thread: a counter in the kernel (an eventfd) that any thread, or a signal
// handler, bumps without blocking. A thread with sockets polls Descriptor() alongside them; a
// thread with none calls Wait(). Wake-ups that come while nobody waits are kept, not lost, and
// several of them wake the waiter once.
#pragma once

#include <chrono>
#include <optional>

#include "base/UniqueFd.h"

namespace vantrel {

class Notifier {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws std::system_error when no eventfd can be made.
  Notifier();

  // Any thread; never blocks.
  void Notify() const noexcept { NotifyDescriptor(fd_.Get()); }
  // The same for a signal handler, which may only reach the descriptor (write() is
  // async-signal-safe).
  static void NotifyDescriptor(int fd) noexcept;

  // Readable (POLLIN) while a wake-up is pending.
  int Descriptor() const noexcept { return fd_.Get(); }

  // Waits until a wake-up is pending or `deadline` has passed (none: no limit), and takes the
  // pending wake-ups. True when woken, false at the deadline.
  bool Wait(std::optional<Clock::time_point> deadline = std::nullopt) const;
  // Takes the pending wake-ups without waiting; true when there were any.
  bool Drain() const noexcept;

 private:
  UniqueFd fd_;
};

}  // namespace vantrel
