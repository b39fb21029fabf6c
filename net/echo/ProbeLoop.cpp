#include "net/echo/ProbeLoop.h"

#include <poll.h>

#include <algorithm>

namespace vantrel {
namespace {

using Clock = EchoSchedule::Clock;

// Sends between two looks at the socket, so that replies are drained while sending.
constexpr int kSendsPerTurn = 256;
// Longest sleep, so that a stop request is noticed within this time.
constexpr auto kLongestWait = std::chrono::milliseconds(10);

// Waits for the socket or until `wake`; returns the socket's poll events (0 on time-out).
short WaitForSocket(int fd, std::optional<Clock::time_point> wake, Clock::time_point now) {
  auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(kLongestWait);
  if (wake) wait = std::min(wait, std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now));
  wait = std::max(wait, std::chrono::nanoseconds::zero());
  pollfd watch{fd, POLLIN, 0};  // POLLERR (the error queue) is always reported
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
  if (::ppoll(&watch, 1, &timeout, nullptr) <= 0) return 0;
  return watch.revents;
}

// Sends what the schedule allows now; returns the time after the last send.
Clock::time_point SendAllowed(EchoSchedule& schedule, ProbeChannel& channel) {
  auto now = Clock::now();
  for (int sends = 0; sends < kSendsPerTurn; ++sends) {
    const auto echo = schedule.NextToSend(now);
    if (!echo) break;
    const SendOutcome outcome = channel.Send(*echo);
    now = Clock::now();
    if (outcome == SendOutcome::Sent) {
      schedule.MarkSent(*echo, now);
    } else if (outcome == SendOutcome::Busy) {
      schedule.MarkBusy(*echo, now);
      break;
    } else {
      schedule.MarkRefused(echo->index);
    }
  }
  return now;
}

}  // namespace

bool RunProbeLoop(EchoSchedule& schedule, ProbeChannel& channel, std::stop_token stop, const OutcomeSink& report) {
  while (true) {
    for (const auto& [index, answered] : schedule.TakeReports()) {
      if (stop.stop_requested()) return false;
      report(index, answered);
    }
    if (schedule.Finished()) return true;
    if (stop.stop_requested()) return false;
    const auto now = SendAllowed(schedule, channel);
    const short events = WaitForSocket(channel.Descriptor(), schedule.NextWake(now), now);
    if (events != 0) channel.Receive(events, schedule, Clock::now());
    schedule.ExpireDue(Clock::now());
  }
}

}  // namespace vantrel
