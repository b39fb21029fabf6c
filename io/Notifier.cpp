/*
 * Wakes a thread through an eventfd: NotifyDescriptor adds one to its counter, Drain reads it back
 * to zero, and Wait alternates Drain with ppoll until a wake-up is taken or the deadline passes.
 */
#include "io/Notifier.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vantrel {

Notifier::Notifier() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!fd_) throw std::system_error(errno, std::generic_category(), "cannot create an eventfd");
}

void Notifier::NotifyDescriptor(int fd) noexcept {
  const std::uint64_t one = 1;
  // Fails only when the counter is full, and then a wake-up is pending anyway.
  [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

bool Notifier::Wait(std::optional<Clock::time_point> deadline) const {
  while (true) {
    // Comes before the deadline check, so a pending wake-up counts even after the deadline.
    if (Drain()) return true;
    timespec timeout{};
    if (deadline) {
      // Worked out anew each round, so a poll cut short by a signal does not lengthen the wait.
      const auto left = std::max(std::chrono::nanoseconds::zero(),
                                 std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now()));
      if (left == std::chrono::nanoseconds::zero()) return false;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      // 1.5 s left becomes {1, 500000000}.
      timeout = {static_cast<time_t>(seconds.count()), static_cast<long>((left - seconds).count())};
    }
    pollfd watch{fd_.Get(), POLLIN, 0};
    if (::ppoll(&watch, 1, deadline ? &timeout : nullptr, nullptr) < 0 && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "poll failed on a notifier");
  }
}

bool Notifier::Drain() const noexcept {
  std::uint64_t count = 0;
  // With the counter at zero the non-blocking read fails, which gives false.
  return ::read(fd_.Get(), &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

}  // namespace vantrel
