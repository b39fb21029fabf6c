#include "net/echo/ProbeLoop.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <vector>

#include "io/Notifier.h"

namespace vantrel {
namespace {

using Clock = EchoSchedule::Clock;

// Sends between two looks at the socket, so that replies are drained while sending.
constexpr int kSendsPerTurn = 256;

// Waits for the socket, for `stopped` or until `wake` (none: only a reply or the stop moves
// things); returns the socket's poll events (0 otherwise).
short WaitForSocket(int fd, const Notifier& stopped, std::optional<Clock::time_point> wake, Clock::time_point now) {
  std::array<pollfd, 2> watch{{{fd, POLLIN, 0}, {stopped.Descriptor(), POLLIN, 0}}};  // POLLERR always comes
  timespec timeout{};
  if (wake) {
    const auto wait = std::max(std::chrono::nanoseconds::zero(),
                               std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    timeout = {static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
  }
  if (::ppoll(watch.data(), watch.size(), wake ? &timeout : nullptr, nullptr) <= 0) return 0;
  return watch[0].revents;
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

std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

// The outcomes now next in address order, and before them the answers that arrived ahead of
// their turn (those whose outcome goes out in this same call are not told twice). After a stop,
// only answers are handed out.
void HandOut(EchoSchedule& schedule, const OutcomeSink& report, const std::stop_token& stop) {
  const std::vector<std::size_t> early = schedule.TakeAnswered();
  const auto reports = schedule.TakeReports();
  if (report.WantsEarlyAnswers()) {
    // The reports cover one run of consecutive indices.
    const auto inReports = [&](std::size_t index) {
      return !reports.empty() && index >= reports.front().first && index <= reports.back().first;
    };
    for (const std::size_t index : early) {
      if (!inReports(index)) report.AnsweredEarly(index);
    }
  }
  for (const auto& [index, answered] : reports) {
    if (answered || !stop.stop_requested()) report(index, answered);
  }
}

// After a stop: the answers that had arrived, in address order, and no other outcome.
void HandOverArrived(EchoSchedule& schedule, const OutcomeSink& report) {
  for (const auto& [index, answered] : schedule.TakeReports()) {
    if (answered) report(index, true);
  }
  for (const std::size_t index : schedule.TakeAnsweredUnreported()) report(index, true);
}

}  // namespace

bool RunProbeLoop(EchoSchedule& schedule, ProbeChannel& channel, std::stop_token stop, const OutcomeSink& report) {
  // A stop ends the wait at once, from whichever thread requests it.
  const Notifier stopped;
  const std::stop_callback onStop(stop, [&stopped] { stopped.Notify(); });
  while (true) {
    HandOut(schedule, report, stop);
    if (schedule.Finished()) return true;
    if (stop.stop_requested()) {
      HandOverArrived(schedule, report);
      return false;
    }
    channel.BeginTurn(schedule, Clock::now());
    const auto now = SendAllowed(schedule, channel);
    channel.EndTurn();
    const auto wake = Earliest(schedule.NextWake(now), channel.NextWake());
    const short events = WaitForSocket(channel.Descriptor(), stopped, wake, now);
    if (events != 0) channel.Receive(events, schedule, Clock::now());
    schedule.ExpireDue(Clock::now());
  }
}

}  // namespace vantrel
