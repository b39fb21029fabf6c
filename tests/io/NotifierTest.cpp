// The wake-up every thread hand-off uses: nothing lost, nothing counted twice, never blocking.
#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "io/Notifier.h"
#include "io/SignalWake.h"

namespace vantrel {
namespace {

void CountSignal(int) {}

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

// The bridge from signal handlers to a polling thread: the first signal is kept and the notifier
// woken; one bridge at a time; the handlers that were there before come back.
TEST(SignalWakeTest, KeepsTheFirstSignalWakesTheNotifierAndPutsTheOldHandlersBack) {
  struct sigaction mine {};
  mine.sa_handler = CountSignal;
  sigemptyset(&mine.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &mine, &before), 0);
  {
    const Notifier wake;
    const SignalWake signals({SIGUSR1, SIGUSR2}, wake);
    EXPECT_EQ(signals.FirstSignal(), 0);
    EXPECT_THROW(SignalWake({SIGUSR1}, wake), std::logic_error);
    std::raise(SIGUSR2);
    std::raise(SIGUSR1);
    EXPECT_EQ(signals.FirstSignal(), SIGUSR2);
    EXPECT_TRUE(wake.Drain());
  }
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGUSR1, &before, &now), 0);
  EXPECT_EQ(now.sa_handler, &CountSignal);
}

}  // namespace
}  // namespace vantrel
