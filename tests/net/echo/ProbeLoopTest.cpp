// The probe loop over a channel of the test's own: a stop hands over the answers that had arrived,
// in address order, even where a lower address was still undecided, and no other outcome.
#include "net/echo/ProbeLoop.h"

#include <gtest/gtest.h>

#include <set>
#include <stop_token>
#include <utility>
#include <vector>

#include "io/Notifier.h"

namespace vantrel {
namespace {

using Reports = std::vector<std::pair<std::size_t, bool>>;

// Replies come at once from the addresses in `answering`; once all of them are read, the channel
// asks for the stop.
class InstantReplies final : public ProbeChannel {
 public:
  InstantReplies(std::set<std::size_t> answering, std::stop_source& stop)
      : answering_(std::move(answering)), stop_(stop) {}

  int Descriptor() const override { return arrived_.Descriptor(); }
  SendOutcome Send(EchoSchedule::Echo echo) override {
    if (answering_.count(echo.index) > 0) {
      waiting_.push_back(echo);
      arrived_.Notify();
    }
    return SendOutcome::Sent;
  }
  void Receive(short, EchoSchedule& schedule, EchoSchedule::TimePoint now) override {
    arrived_.Drain();
    for (const EchoSchedule::Echo echo : waiting_) schedule.MarkAnswered(echo.index, echo.attempt, now);
    received_ += waiting_.size();
    waiting_.clear();
    if (received_ == answering_.size()) stop_.request_stop();
  }

 private:
  std::set<std::size_t> answering_;
  std::stop_source& stop_;
  std::vector<EchoSchedule::Echo> waiting_;
  std::size_t received_ = 0;
  const Notifier arrived_;
};

TEST(ProbeLoop, AStopHandsOverTheAnswersThatHadArrivedInAddressOrder) {
  EchoSettings settings;
  settings.timeout = std::chrono::milliseconds(60'000);  // the silent addresses stay undecided
  const struct {
    const char* name;
    std::set<std::size_t> answering;
    Reports expected;
  } cases[] = {
      // Address 0 is silent, so 1, 3 and 5 wait for it; the stop lists them all the same.
      {"above a silent address", {1, 3, 5}, {{1, true}, {3, true}, {5, true}}},
      // 0 and 1 are reported in order as they answer; 2 is silent and 4 waits for it.
      {"in order, then above", {0, 1, 4}, {{0, true}, {1, true}, {4, true}}},
      {"nothing answered", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    InstantReplies channel(c.answering, stop);
    EchoSchedule schedule(6, settings, EchoSchedule::Clock::now());
    Reports reports;
    if (c.answering.empty()) stop.request_stop();
    const bool finished = RunProbeLoop(schedule, channel, stop.get_token(), [&](std::size_t index, bool answered) {
      reports.emplace_back(index, answered);
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(reports, c.expected);
  }
}

}  // namespace
}  // namespace vantrel
