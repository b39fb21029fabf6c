// The rule for ARP replies to our requests: the first usable answer is kept for good, and what is
// not taken is reported once per address.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "net/wire/ArpAnswers.h"

namespace vantrel {
namespace {

constexpr MacAddress kOurs{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr MacAddress kHost{0x02, 0x00, 0x00, 0x00, 0x00, 0x07};
constexpr MacAddress kForger{0x02, 0x00, 0x00, 0x00, 0x00, 0x66};
constexpr MacAddress kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The lowest bit of a MAC address's first octet marks a group address. It is set in 0x01 here and
// in the broadcast 0xFF, and clear in the 0x02 of the three station addresses above.
constexpr MacAddress kMulticast{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
constexpr MacAddress kZero{};

// In late_forger_loses, kHost is Answered and kept, the first kForger is a Conflict, and both the
// second kForger and the returning kHost give nullopt.
TEST(ArpAnswers, FirstUsableAnswerKeptLaterOnesOnlyReported) {
  using Kind = ArpTake;
  const struct {
    const char* name;
    std::vector<MacAddress> replies;
    // Holds one entry per reply, in order; nullopt stands for a reply that brings nothing new to
    // report.
    std::vector<std::optional<Kind>> events;
    // Stays empty when no reply was usable, as in multicast_never_taken.
    std::optional<MacAddress> kept;
  } cases[] = {
      {"one_answer", {kHost}, {Kind::Answered}, kHost},
      {"same_answer_again", {kHost, kHost}, {Kind::Answered, std::nullopt}, kHost},
      {"late_forger_loses",
       {kHost, kForger, kForger, kHost},
       {Kind::Answered, Kind::Conflict, std::nullopt, std::nullopt},
       kHost},
      {"forger_first_wins_and_the_host_is_the_conflict", {kForger, kHost}, {Kind::Answered, Kind::Conflict}, kForger},
      {"broadcast_never_taken", {kBroadcast, kHost}, {Kind::Unusable, Kind::Answered}, kHost},
      {"multicast_never_taken", {kMulticast, kMulticast}, {Kind::Unusable, std::nullopt}, std::nullopt},
      {"zero_never_taken", {kZero}, {Kind::Unusable}, std::nullopt},
      {"our_own_never_taken", {kOurs, kHost}, {Kind::Unusable, Kind::Answered}, kHost},
      {"broadcast_after_answer", {kHost, kBroadcast}, {Kind::Answered, Kind::Unusable}, kHost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, because the kept address and what was already reported carry over from
    // one reply to the next.
    ArpAnswers answers;
    std::vector<std::optional<Kind>> events;
    for (const MacAddress& reply : c.replies) events.push_back(TakeArpAnswer(answers, reply, kOurs));
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(answers.kept, c.kept);
  }
}

}  // namespace
}  // namespace vantrel
