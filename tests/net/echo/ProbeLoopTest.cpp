// The probe loop over a channel of the test's own: a stop hands over the answers that had arrived,
// in address order, even where a lower address was still undecided, and no other outcome.
#include "net/echo/ProbeLoop.h"

#include <gtest/gtest.h>

#include <set>
#include <stop_token>
#include <string>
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
    // What a sink that wants answers ahead of address order is told, in order: "early N" for an
    // answer told as it arrived, "N" for the outcome.
    std::vector<std::string> told;
  } cases[] = {
      // Address 0 is silent, so 1, 3 and 5 wait for it; the stop lists them all the same.
      {"above a silent address",
       {1, 3, 5},
       {{1, true}, {3, true}, {5, true}},
       {"early 1", "early 3", "early 5", "1", "3", "5"}},
      // 0 and 1 are reported in order as they answer (not told twice); 2 is silent and 4 waits
      // for it.
      {"in order, then above", {0, 1, 4}, {{0, true}, {1, true}, {4, true}}, {"early 4", "0", "1", "4"}},
      {"nothing answered", {}, {}, {}},
  };
  for (const auto& c : cases) {
    for (const bool early : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (early ? ", answers told as they arrive" : ""));
      std::stop_source stop;
      InstantReplies channel(c.answering, stop);
      EchoSchedule schedule(6, settings, EchoSchedule::Clock::now());
      Reports reports;
      std::vector<std::string> told;
      const OutcomeSink::Outcome outcome = [&](std::size_t index, bool answered) {
        reports.emplace_back(index, answered);
        told.push_back(std::to_string(index));
      };
      const OutcomeSink sink = early ? OutcomeSink(outcome, [&](std::size_t index) {
        told.push_back("early " + std::to_string(index));
      })
                                     : OutcomeSink(outcome);
      if (c.answering.empty()) stop.request_stop();
      const bool finished = RunProbeLoop(schedule, channel, stop.get_token(), sink);
      EXPECT_FALSE(finished);
      EXPECT_EQ(reports, c.expected);
      if (early) {
        EXPECT_EQ(told, c.told);
      }
    }
  }
}

// A sweep in parts tells each part's indices as indices of the whole list, answers ahead of
// order included; a sink without them stays without.
TEST(ProbeLoop, AShiftedSinkTellsIndicesOfTheWholeList) {
  std::vector<std::string> told;
  const OutcomeSink whole([&](std::size_t index, bool answered) { told.push_back(std::to_string(index) + (answered ? "+" : "-")); },
                          [&](std::size_t index) { told.push_back("early " + std::to_string(index)); });
  const OutcomeSink part = whole.Shifted(65536);
  part.AnsweredEarly(3);
  part(0, false);
  part(3, true);
  EXPECT_TRUE(part.WantsEarlyAnswers());
  EXPECT_EQ(told, (std::vector<std::string>{"early 65539", "65536-", "65539+"}));

  const OutcomeSink plain([&](std::size_t index, bool) { told.push_back(std::to_string(index)); });
  EXPECT_FALSE(plain.Shifted(10).WantsEarlyAnswers());
  plain.Shifted(10).AnsweredEarly(1);  // nobody to tell
  plain.Shifted(10)(1, true);
  EXPECT_EQ(told.back(), "11");
}

}  // namespace
}  // namespace vantrel
