// The probe loop over a channel of the test's own: a stop hands over the answers that had arrived,
// in address order, even where a lower address was still undecided, and no other outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "io/Notifier.h"
#include "net/echo/ProbeLoop.h"

namespace vantrel {
namespace {

using Reports = std::vector<std::pair<std::size_t, bool>>;

// The part the test channels share: echoes that are answered come back at once, and are read in
// the next turn.
class AnsweringAtOnce : public ProbeChannel {
 public:
  int Descriptor() const override { return arrived_.Descriptor(); }
  void Receive(short, ProbeSchedule& schedule, ProbeSchedule::TimePoint now) override {
    arrived_.Drain();
    for (const ProbeSchedule::Echo echo : waiting_) schedule.MarkAnswered(echo.index, echo.attempt, now);
    received_ += waiting_.size();
    waiting_.clear();
    Received(received_);
  }

 protected:
  void Answer(ProbeSchedule::Echo echo) {
    waiting_.push_back(echo);
    arrived_.Notify();
  }
  // After each read, with the answers read so far.
  virtual void Received(std::size_t /*total*/) {}

 private:
  std::vector<ProbeSchedule::Echo> waiting_;
  std::size_t received_ = 0;
  const Notifier arrived_;
};

// Replies come at once from the addresses in `answering`; once all of them are read, the channel
// asks for the stop.
class InstantReplies final : public AnsweringAtOnce {
 public:
  InstantReplies(std::set<std::size_t> answering, std::stop_source& stop)
      : answering_(std::move(answering)), stop_(stop) {}

  SendOutcome Send(ProbeSchedule::Echo echo) override {
    if (answering_.count(echo.index) > 0) Answer(echo);
    return SendOutcome::Sent;
  }

 private:
  void Received(std::size_t total) override {
    if (total == answering_.size()) stop_.request_stop();
  }

  std::set<std::size_t> answering_;
  std::stop_source& stop_;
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
      ProbeSchedule schedule(6, settings, ProbeSchedule::Clock::now());
      Reports reports;
      std::vector<std::string> told;
      const OutcomeSink::Outcome outcome = [&](std::size_t index, bool answered) {
        reports.emplace_back(index, answered);
        told.push_back(std::to_string(index));
      };
      const OutcomeSink sink =
          early ? OutcomeSink(outcome, [&](std::size_t index) { told.push_back("early " + std::to_string(index)); })
                : OutcomeSink(outcome);
      if (c.answering.empty()) stop.request_stop();
      EXPECT_EQ(RunProbeLoop(schedule, channel, stop.get_token(), sink), LoopEnd::Stopped);
      EXPECT_EQ(reports, c.expected);
      if (early) {
        EXPECT_EQ(told, c.told);
      }
    }
  }
}

// Each address is refused by the kernel, or sent and answered at once: a list whose last sends
// are refused must end there, with nothing left to wait for.
class RefusingChannel final : public AnsweringAtOnce {
 public:
  explicit RefusingChannel(std::set<std::size_t> answering) : answering_(std::move(answering)) {}
  SendOutcome Send(ProbeSchedule::Echo echo) override {
    if (answering_.count(echo.index) == 0) return SendOutcome::Refused;
    Answer(echo);
    return SendOutcome::Sent;
  }

 private:
  std::set<std::size_t> answering_;
};

// Runs the loop on another thread; a loop still running after `bound` (far beyond what the case
// needs, and far below its time-out) is stopped, so that a loop that never ends fails the test
// instead of hanging it.
template <typename Run>
std::optional<LoopEnd> RunBounded(std::stop_source& stop, Run run,
                                  std::chrono::seconds bound = std::chrono::seconds(20)) {
  auto ended = std::async(std::launch::async, run);
  if (ended.wait_for(bound) == std::future_status::ready) return ended.get();
  stop.request_stop();
  ended.get();
  return std::nullopt;
}

TEST(ProbeLoop, EndsWhenTheKernelRefusesTheLastSendsWithoutWaitingForTheTimeOut) {
  EchoSettings settings;
  settings.timeout = std::chrono::milliseconds(60'000);  // a loop that waits for it never ends here
  const struct {
    const char* name;
    std::set<std::size_t> answering;
    int retries;
    Reports expected;
  } cases[] = {
      {"every address refused", {}, 3, {{0, false}, {1, false}, {2, false}}},
      {"every address refused, no retries", {}, 0, {{0, false}, {1, false}, {2, false}}},
      {"the last refused after answers", {0, 1}, 3, {{0, true}, {1, true}, {2, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.retries = c.retries;
    RefusingChannel channel(c.answering);
    ProbeSchedule schedule(3, settings, ProbeSchedule::Clock::now());
    Reports reports;
    std::stop_source stop;
    const auto end = RunBounded(stop, [&] {
      return RunProbeLoop(schedule, channel, stop.get_token(),
                          [&](std::size_t index, bool answered) { reports.emplace_back(index, answered); });
    });
    EXPECT_EQ(end, LoopEnd::Finished) << "the loop had to be stopped";
    EXPECT_EQ(reports, c.expected);
    EXPECT_EQ(schedule.AllRefused(), c.answering.empty());
  }
}

// A link the test fails: down (for a number of looks, or for good) or without our address. Each
// change is news on its descriptor, and so is every look while it is coming back.
class FakeLink final : public WatchedLink {
 public:
  int Descriptor() const override { return news_.Descriptor(); }
  LinkCondition Refresh() override {
    news_.Drain();
    if (upAfterLooks_ > 0) {
      if (--upAfterLooks_ == 0) {
        condition = LinkCondition::Up;
      } else {
        news_.Notify();
      }
    }
    return condition;
  }
  std::string Name() const override { return "veth-test"; }
  // `looks` > 0: up again after that many looks.
  void Fail(LinkCondition failure, int looks) {
    condition = failure;
    upAfterLooks_ = looks;
    news_.Notify();
  }

  LinkCondition condition = LinkCondition::Up;

 private:
  int upAfterLooks_ = 0;
  const Notifier news_;
};

// Addresses in `answering` answer at once, but only what is sent while the link is up; the link
// fails after `sendsBeforeFailure` sends, as the test's `fail` says.
class LinkChannel final : public AnsweringAtOnce {
 public:
  LinkChannel(std::set<std::size_t> answering, FakeLink& link, int sendsBeforeFailure, std::function<void()> fail)
      : answering_(std::move(answering)),
        link_(link),
        sendsBeforeFailure_(sendsBeforeFailure),
        fail_(std::move(fail)) {}
  SendOutcome Send(ProbeSchedule::Echo echo) override {
    if (link_.condition != LinkCondition::Up) ++sentWhileNotUp;
    if (sends++ == sendsBeforeFailure_) {
      fail_();  // this echo is lost with the link
    } else if (link_.condition == LinkCondition::Up && answering_.count(echo.index) > 0) {
      Answer(echo);
    }
    return SendOutcome::Sent;
  }
  int sentWhileNotUp = 0;
  int sends = 0;

 private:
  std::set<std::size_t> answering_;
  FakeLink& link_;
  int sendsBeforeFailure_;
  std::function<void()> fail_;
};

TEST(ProbeLoop, WaitsForALinkThatIsDownAndEndsWhenItDoesNotComeBackOrOurAddressGoes) {
  EchoSettings settings;
  settings.timeout = std::chrono::milliseconds(2000);
  settings.sendRate = 100;  // the link fails while most addresses are still to come
  const std::set<std::size_t> answering{1, 3, 6, 8};
  const struct {
    const char* name;
    LinkCondition failure;
    int downForLooks;  // Down only: how many looks until it is up again (0: never)
    std::chrono::milliseconds longestDown;
    LoopEnd end;
    Reports expected;
  } cases[] = {
      // The echo to 3 is lost with the link; it is asked again once the link is back, and no
      // address is decided silent while the link is down.
      {"a short blip",
       LinkCondition::Down,
       50,
       std::chrono::milliseconds(10'000),
       LoopEnd::Finished,
       {{0, false},
        {1, true},
        {2, false},
        {3, true},
        {4, false},
        {5, false},
        {6, true},
        {7, false},
        {8, true},
        {9, false}}},
      // Down for good: what had answered is handed over.
      {"down for good", LinkCondition::Down, 0, std::chrono::milliseconds(300), LoopEnd::LinkDown, {{1, true}}},
      {"our address removed",
       LinkCondition::AddressGone,
       0,
       std::chrono::milliseconds(10'000),
       LoopEnd::AddressGone,
       {{1, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLink link;
    LinkChannel channel(answering, link, 3, [&] { link.Fail(c.failure, c.downForLooks); });
    ProbeSchedule schedule(10, settings, ProbeSchedule::Clock::now());
    const LinkGuard guard{link, c.longestDown};
    Reports reports;
    std::stop_source stop;
    const auto end = RunBounded(stop, [&] {
      return RunProbeLoop(
          schedule, channel, stop.get_token(),
          [&](std::size_t index, bool answered) { reports.emplace_back(index, answered); }, &guard);
    });
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(reports, c.expected);
    EXPECT_EQ(channel.sentWhileNotUp, 0) << "sent while the link was not up";
    if (c.end != LoopEnd::Finished) {
      EXPECT_EQ(channel.sends, 4) << "sent after the link failed";
    }
  }
}

// A sweep in parts tells each part's indices as indices of the whole list, answers ahead of
// order included; a sink without them stays without.
TEST(ProbeLoop, AShiftedSinkTellsIndicesOfTheWholeList) {
  std::vector<std::string> told;
  const OutcomeSink whole(
      [&](std::size_t index, bool answered) { told.push_back(std::to_string(index) + (answered ? "+" : "-")); },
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
