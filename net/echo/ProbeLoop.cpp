#include "net/echo/ProbeLoop.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "io/Notifier.h"

namespace vantrel {
namespace {

using Clock = ProbeSchedule::Clock;
using TimePoint = ProbeSchedule::TimePoint;
using Duration = ProbeSchedule::Duration;

// Sends between two looks at the socket, so that replies are drained while sending.
constexpr int kSendsPerTurn = 256;

// The loop's time: the steady clock less the time the link was down, so that a pause of the link
// counts against no address's time-out.
class LoopClock {
 public:
  TimePoint Now() const { return Clock::now() - paused_; }
  void AddPause(Duration pause) { paused_ += pause; }

 private:
  Duration paused_{};
};

// What one wait saw.
struct Woken {
  short socket = 0;   // the socket's poll events
  bool link = false;  // the link's news
};

// Waits for the socket, the link's news, `stopped`, or until `wake` (loop time; none: only those
// move things).
Woken Wait(int socket, int link, const Notifier& stopped, std::optional<TimePoint> wake, TimePoint now) {
  std::array<pollfd, 3> watch{{{socket, POLLIN, 0},  // POLLERR always comes
                               {stopped.Descriptor(), POLLIN, 0},
                               {link, POLLIN, 0}}};  // -1: no link, ignored
  timespec timeout{};
  if (wake) {
    const auto wait = std::max(Duration::zero(), std::chrono::duration_cast<Duration>(*wake - now));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    timeout = {static_cast<time_t>(seconds.count()),
               static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds).count())};
  }
  if (::ppoll(watch.data(), watch.size(), wake ? &timeout : nullptr, nullptr) <= 0) return {};
  return {watch[0].revents, watch[2].revents != 0};
}

// Sends what the schedule allows now.
void SendAllowed(ProbeSchedule& schedule, ProbeChannel& channel, const LoopClock& clock) {
  auto now = clock.Now();
  for (int sends = 0; sends < kSendsPerTurn; ++sends) {
    const auto echo = schedule.NextToSend(now);
    if (!echo) break;
    const SendOutcome outcome = channel.Send(*echo);
    now = clock.Now();
    if (outcome == SendOutcome::Sent) {
      schedule.MarkSent(*echo, now);
    } else if (outcome == SendOutcome::Busy) {
      schedule.MarkBusy(*echo, now);
      break;
    } else {
      schedule.MarkRefused(echo->index);
    }
  }
}

std::optional<TimePoint> Earliest(std::optional<TimePoint> a, std::optional<TimePoint> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

// The outcomes now next in address order, and before them the answers that arrived ahead of
// their turn (those whose outcome goes out in this same call are not told twice). After a stop,
// only answers are handed out.
void HandOut(ProbeSchedule& schedule, const OutcomeSink& report, const std::stop_token& stop) {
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

// Ending early: the answers that had arrived, in address order, and no other outcome.
LoopEnd HandOverArrived(ProbeSchedule& schedule, const OutcomeSink& report, LoopEnd end) {
  for (const auto& [index, answered] : schedule.TakeReports()) {
    if (answered) report(index, true);
  }
  for (const std::size_t index : schedule.TakeAnsweredUnreported()) report(index, true);
  return end;
}

// While the link is down: waits for it, for the stop, or for `guard.longestDown` to pass. Returns
// the link's condition then (Down: it never came back), and adds the wait to the loop's pause.
LinkCondition WaitForLink(const LinkGuard& guard, const Notifier& stopped, const std::stop_token& stop,
                          LoopClock& clock) {
  const auto downSince = Clock::now();
  const auto giveUpAt = downSince + guard.longestDown;
  LinkCondition condition = LinkCondition::Down;
  while (condition == LinkCondition::Down && !stop.stop_requested() && Clock::now() < giveUpAt) {
    std::array<pollfd, 2> watch{{{guard.link.Descriptor(), POLLIN, 0}, {stopped.Descriptor(), POLLIN, 0}}};
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - Clock::now()).count();
    (void)::poll(watch.data(), watch.size(), static_cast<int>(std::clamp<long long>(wait + 1, 0, 60'000)));
    condition = guard.link.Refresh();
  }
  clock.AddPause(Clock::now() - downSince);
  return condition;
}

}  // namespace

LoopEnd RunProbeLoop(ProbeSchedule& schedule, ProbeChannel& channel, std::stop_token stop, const OutcomeSink& report,
                     const LinkGuard* guard) {
  // A stop ends the wait at once, from whichever thread requests it.
  const Notifier stopped;
  const std::stop_callback onStop(stop, [&stopped] { stopped.Notify(); });
  LoopClock clock;
  while (true) {
    HandOut(schedule, report, stop);
    if (schedule.Finished()) return LoopEnd::Finished;
    if (stop.stop_requested()) return HandOverArrived(schedule, report, LoopEnd::Stopped);
    if (guard != nullptr) {
      // Looked at before every turn's sends: no frame leaves once our address has gone.
      LinkCondition condition = guard->link.Refresh();
      if (condition == LinkCondition::Down) condition = WaitForLink(*guard, stopped, stop, clock);
      if (stop.stop_requested()) continue;
      if (condition == LinkCondition::AddressGone) return HandOverArrived(schedule, report, LoopEnd::AddressGone);
      if (condition == LinkCondition::Down) return HandOverArrived(schedule, report, LoopEnd::LinkDown);
    }
    channel.BeginTurn(schedule, clock.Now());
    SendAllowed(schedule, channel, clock);
    channel.EndTurn();
    // Sends the kernel refused decide their addresses at once; when that decides the last of
    // them, nothing is left to wait for.
    HandOut(schedule, report, stop);
    if (schedule.Finished()) return LoopEnd::Finished;
    const auto now = clock.Now();
    const auto wake = Earliest(schedule.NextWake(now), channel.NextWake());
    // Every address not yet decided has a send slot, a retry or a decision time ahead, or is
    // waiting for the channel, which then names its own wake; nothing to wait for would be a
    // sweep that never ends.
    if (!wake) throw std::logic_error("the echo sweep has nothing to wait for but is not finished");
    const Woken woken =
        Wait(channel.Descriptor(), guard != nullptr ? guard->link.Descriptor() : -1, stopped, wake, now);
    // News of the link is looked at before anything is decided on the clock.
    if (woken.link && guard->link.Refresh() != LinkCondition::Up) continue;
    if (woken.socket != 0) channel.Receive(woken.socket, schedule, clock.Now());
    schedule.ExpireDue(clock.Now());
  }
}

void ThrowIfLinkLost(LoopEnd end, const LinkGuard* guard, Ipv4Address address) {
  if (guard == nullptr || (end != LoopEnd::LinkDown && end != LoopEnd::AddressGone)) return;
  throw LinkLost(end == LoopEnd::LinkDown ? LinkLost::Reason::Down : LinkLost::Reason::AddressGone, guard->link.Name(),
                 address);
}

}  // namespace vantrel
