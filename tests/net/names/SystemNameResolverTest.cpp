// The lookup threads of SystemNameResolver, with the lookup replaced so that no name server is
// asked and each lookup can be held.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/names/SystemNameResolver.h"

namespace vantrel {
namespace {

constexpr auto kBound = std::chrono::seconds(10);  // only keeps a broken resolver from hanging

Ipv4Address A(int d) { return Ipv4Address::FromOctets(198, 18, 0, d); }

// Lookups that wait while the gate is closed and record which addresses they ran for.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  int entered = 0;
  int left = 0;
  std::vector<std::string> looked;

  std::string Lookup(Ipv4Address address) {
    std::unique_lock lock(mutex);
    looked.push_back(address.ToString());
    ++entered;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
    ++left;
    changed.notify_all();
    return address.Octet(4) % 2 == 1 ? "host-" + std::to_string(address.Octet(4)) : std::string();
  }
  void Close() {
    std::lock_guard lock(mutex);
    open = false;
  }
  void Open() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
  bool WaitUntil(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kBound, condition);
  }
};

// Names as `done` delivered them.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::string> names;
  std::vector<std::thread::id> threads;

  NameResolver::Done For(Ipv4Address address) {
    return [this, dotted = address.ToString()](std::string name) {
      {
        std::lock_guard lock(mutex);
        names[dotted] = std::move(name);
        threads.push_back(std::this_thread::get_id());
      }
      changed.notify_all();
    };
  }
  bool WaitForCount(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kBound, [&] { return names.size() >= count; });
  }
  std::map<std::string, std::string> Names() {
    std::lock_guard lock(mutex);
    return names;
  }
};

TEST(SystemNameResolverTest, AnswersEveryQueryOnItsOwnThreads) {
  auto gate = std::make_shared<Gate>();
  Answers answers;
  SystemNameResolver resolver(4, [gate](Ipv4Address address) { return gate->Lookup(address); });
  for (int d = 1; d <= 20; ++d) resolver.Resolve(A(d), {}, answers.For(A(d)));
  ASSERT_TRUE(answers.WaitForCount(20));
  const auto names = answers.Names();
  EXPECT_EQ(names.at("198.18.0.1"), "host-1");
  EXPECT_EQ(names.at("198.18.0.2"), "");  // no name is an answer too
  EXPECT_EQ(names.at("198.18.0.19"), "host-19");
  for (const std::thread::id id : answers.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SystemNameResolverTest, QueriesStoppedWhileQueuedAreDroppedUnrun) {
  auto gate = std::make_shared<Gate>();
  Answers answers;
  SystemNameResolver resolver(1, [gate](Ipv4Address address) { return gate->Lookup(address); });
  gate->Close();
  std::stop_source oldScan;
  resolver.Resolve(A(1), oldScan.get_token(), answers.For(A(1)));  // takes the one thread
  ASSERT_TRUE(gate->WaitUntil([&] { return gate->entered == 1; }));
  for (int d = 2; d <= 5; ++d) resolver.Resolve(A(d), oldScan.get_token(), answers.For(A(d)));
  resolver.Resolve(A(7), {}, answers.For(A(7)));
  oldScan.request_stop();
  gate->Open();
  ASSERT_TRUE(answers.WaitForCount(1));
  ASSERT_TRUE(gate->WaitUntil([&] { return gate->left == 2; }));
  // The running lookup of the stopped query is not answered; the queued ones never ran.
  EXPECT_EQ(gate->looked, (std::vector<std::string>{"198.18.0.1", "198.18.0.7"}));
  EXPECT_EQ(answers.Names(), (std::map<std::string, std::string>{{"198.18.0.7", "host-7"}}));
}

// Fulfils a promise when the last copy of it goes. A lookup function that holds one tells when the
// resolver's last thread, running or let go, has ended: the threads share the lookup function
// until then, so after it nothing can answer.
class LastCopyGone {
 public:
  explicit LastCopyGone(std::promise<void>& gone) : gone_(&gone) {}
  LastCopyGone(const LastCopyGone&) = delete;
  LastCopyGone& operator=(const LastCopyGone&) = delete;
  ~LastCopyGone() { gone_->set_value(); }

 private:
  std::promise<void>* gone_;
};

TEST(SystemNameResolverTest, DestructorReturnsWithoutWaitingForAStuckLookupAndNothingAnswersAfter) {
  auto gate = std::make_shared<Gate>();
  Answers answers;
  std::promise<void> lookupReleased;
  const std::future<void> threadsEnded = lookupReleased.get_future();
  auto resolver = std::make_unique<SystemNameResolver>(2, [gate, held = std::make_shared<LastCopyGone>(lookupReleased)](
                                                              Ipv4Address address) { return gate->Lookup(address); });
  gate->Close();
  resolver->Resolve(A(1), {}, answers.For(A(1)));
  resolver->Resolve(A(3), {}, answers.For(A(3)));
  ASSERT_TRUE(gate->WaitUntil([&] { return gate->entered == 2; }));
  resolver->Resolve(A(5), {}, answers.For(A(5)));  // queued behind them
  // Destroyed on another thread only so that a destructor that waits cannot hang the suite.
  auto destroyed = std::async(std::launch::async, [&resolver] { resolver.reset(); });
  if (destroyed.wait_for(kBound) != std::future_status::ready) {
    gate->Open();
    destroyed.wait();
    FAIL() << "the destructor waited for the stuck lookups";
  }
  gate->Open();
  ASSERT_TRUE(gate->WaitUntil([&] { return gate->left == 2; }));
  // The stuck lookups return to threads that were let go; once those threads have ended, no
  // answer can come any more.
  ASSERT_EQ(threadsEnded.wait_for(kBound), std::future_status::ready) << "a thread of the resolver lives on";
  EXPECT_TRUE(answers.Names().empty());
  std::vector<std::string> looked = gate->looked;
  std::sort(looked.begin(), looked.end());
  EXPECT_EQ(looked, (std::vector<std::string>{"198.18.0.1", "198.18.0.3"}));  // the queued one never ran
}

}  // namespace
}  // namespace vantrel
