// The wake-up every thread hand-off uses: nothing lost, nothing counted twice, never blocking.
#include "io/Notifier.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

namespace vantrel {
namespace {

bool Readable(const Notifier& notifier) {
  pollfd watch{notifier.Descriptor(), POLLIN, 0};
  return ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLIN) != 0;
}

TEST(NotifierTest, WakeUpsBeforeTheWaitAreKeptAndTakenOnce) {
  Notifier notifier;
  EXPECT_FALSE(Readable(notifier));
  EXPECT_FALSE(notifier.Drain());
  for (int i = 0; i < 3; ++i) notifier.Notify();
  EXPECT_TRUE(Readable(notifier));
  EXPECT_TRUE(notifier.Wait());  // pending: returns at once
  EXPECT_FALSE(Readable(notifier));
  EXPECT_FALSE(notifier.Drain());

  Notifier::NotifyDescriptor(notifier.Descriptor());  // as a signal handler does
  EXPECT_TRUE(notifier.Drain());
  EXPECT_FALSE(notifier.Drain());
}

TEST(NotifierTest, WaitEndsAtItsDeadlineWhenNothingCame) {
  Notifier notifier;
  EXPECT_FALSE(notifier.Wait(Notifier::Clock::now()));
  EXPECT_FALSE(notifier.Wait(Notifier::Clock::now() - std::chrono::seconds(1)));
  notifier.Notify();
  EXPECT_TRUE(notifier.Wait(Notifier::Clock::now() - std::chrono::seconds(1)));
}

TEST(NotifierTest, AnotherThreadWakesAWaitWithoutALimit) {
  Notifier notifier;
  Notifier answered;
  std::jthread other([&] {
    notifier.Wait();
    answered.Notify();
  });
  notifier.Notify();
  EXPECT_TRUE(answered.Wait());
}

}  // namespace
}  // namespace vantrel
