#include <gtest/gtest.h>

#include <cstddef>

#include "net/echo/LossEstimator.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

const EchoTimePoint kStart{};  // the fake clock's zero
constexpr EchoDuration kInterval = 100ms;

TEST(LossEstimator, TheShareLostTakenOneStandardErrorHigher) {
  struct Case {
    const char* name;
    std::size_t answers;
    std::size_t echoesLost;
    double bound;
  };
  const Case cases[] = {
      {"nothing_lost", 1000, 0, 0.0},
      {"one_in_ten_of_100", 90, 10, 0.1 + 0.03},         // sqrt(0.1 * 0.9 / 100)
      {"one_in_ten_of_10000", 9000, 1000, 0.1 + 0.003},  // the margin shrinks with the count
      {"one_in_five_of_400", 320, 80, 0.2 + 0.02},       // sqrt(0.2 * 0.8 / 400)
      {"everything_lost", 0, 5, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(LossEstimator::LossBound(c.answers, c.echoesLost), c.bound, 1e-12);
  }
}

// A silent address is asked again while a live host would still have more than 0.3 % chance of
// having lost every echo so far: with loss p, k retries leave p^(k+1).
TEST(LossEstimator, TheRetriesTheLossCallsFor) {
  struct Case {
    const char* name;
    std::size_t answers;
    std::size_t echoesLost;
    int mostRetries;
    int retries;
  };
  const Case cases[] = {
      {"no_loss_seen_one", 10000, 0, 3, 1},
      {"ten_percent_two", 9000, 1000, 3, 2},       // 0.103^2 > 0.003 > 0.103^3
      {"twenty_percent_three", 8000, 2000, 5, 3},  // 0.204^3 > 0.003 > 0.204^4
      {"forty_percent_capped", 6000, 4000, 5, 5},
      {"capped_at_one", 8000, 2000, 1, 1},
      {"none_allowed", 8000, 2000, 0, 0},
      {"none_allowed_nothing_lost", 8000, 0, 0, 0},
      // 6 of 46 echoes (13 %) alone would call for two; taken one standard error higher, three.
      {"few_answers_not_taken_at_their_word", 40, 6, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LossEstimator::RetriesTheLossCallsFor(c.answers, c.echoesLost, c.mostRetries), c.retries);
  }
}

TEST(LossEstimator, OneRetryUntilALossIsCounted) {
  EXPECT_EQ(LossEstimator(3).RetriesCalledFor(), 1);
  EXPECT_EQ(LossEstimator(0).RetriesCalledFor(), 0);
}

// An answer counts only once a first retry at or above its address has had its interval: until
// then an address that would answer only a retry still looks silent.
TEST(LossEstimator, AnAnswerCountsOnceTheAddressesAroundItHadTheirFirstRetry) {
  LossEstimator loss(3);
  loss.Answered(5, 1);  // answered its first retry
  loss.Answered(2, 0);
  loss.FirstRetrySent(3, kStart);
  EXPECT_FALSE(loss.CountComparable(kStart + kInterval - 1ns, kInterval));
  EXPECT_EQ(loss.CountedBelow(), 0u);
  EXPECT_FALSE(loss.CountComparable(kStart + kInterval, kInterval)) << "a first answer shows no loss";
  EXPECT_EQ(loss.CountedBelow(), 4u);
  EXPECT_EQ(loss.AnswersCounted(), 1u) << "index 2 only";
  EXPECT_EQ(loss.EchoesLostCounted(), 0u);
  EXPECT_EQ(loss.RetriesCalledFor(), 1);

  loss.FirstRetrySent(7, kStart + 10ms);
  EXPECT_FALSE(loss.CountComparable(kStart + 10ms + kInterval - 1ns, kInterval));
  EXPECT_TRUE(loss.CountComparable(kStart + 10ms + kInterval, kInterval)) << "one of three echoes lost";
  EXPECT_EQ(loss.CountedBelow(), 8u);
  EXPECT_EQ(loss.AnswersCounted(), 2u);
  EXPECT_EQ(loss.EchoesLostCounted(), 1u);
  EXPECT_EQ(loss.RetriesCalledFor(), 3);
  EXPECT_FALSE(loss.CountComparable(kStart + 1s, kInterval)) << "nothing new to count";

  // After many clean answers one lost echo in 395 calls for one retry again; a fall is no rise.
  for (std::size_t index = 8; index < 400; ++index) loss.Answered(index, 0);
  loss.FirstRetrySent(400, kStart + 1s);
  EXPECT_FALSE(loss.CountComparable(kStart + 2s, kInterval));
  EXPECT_EQ(loss.AnswersCounted(), 394u);
  EXPECT_EQ(loss.RetriesCalledFor(), 1);
}

TEST(LossEstimator, KnownAfterEnoughAnswersOrEnoughAddresses) {
  LossEstimator fewAnswers(3);
  for (std::size_t index = 0; index < LossEstimator::kAnswersToKnowLoss - 1; ++index) fewAnswers.Answered(index, 0);
  fewAnswers.FirstRetrySent(1000, kStart);
  fewAnswers.CountComparable(kStart + kInterval, kInterval);
  EXPECT_FALSE(fewAnswers.Known());
  fewAnswers.Answered(500, 0);
  fewAnswers.CountComparable(kStart + kInterval, kInterval);
  EXPECT_TRUE(fewAnswers.Known()) << LossEstimator::kAnswersToKnowLoss << " answers";

  LossEstimator rareAnswers(3);
  rareAnswers.FirstRetrySent(LossEstimator::kAddressesToKnowLoss - 2, kStart);
  rareAnswers.CountComparable(kStart + kInterval, kInterval);
  EXPECT_FALSE(rareAnswers.Known());
  rareAnswers.FirstRetrySent(LossEstimator::kAddressesToKnowLoss - 1, kStart);
  rareAnswers.CountComparable(kStart + kInterval, kInterval);
  EXPECT_TRUE(rareAnswers.Known()) << "no answer at all among " << LossEstimator::kAddressesToKnowLoss;
}

}  // namespace
}  // namespace vantrel
