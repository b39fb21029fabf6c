#include "net/LinkPresence.h"

#include <poll.h>

#include <algorithm>
#include <unordered_map>

#include "net/ArpSocket.h"
#include "net/EchoSchedule.h"
#include "net/LocalLink.h"

namespace vantrel {
namespace {

using Clock = EchoSchedule::Clock;
constexpr int kSendsPerTurn = 256;
constexpr std::size_t kReceivesPerTurn = 4096;
constexpr auto kLongestWait = std::chrono::milliseconds(10);

void WaitForReplies(int fd, std::optional<Clock::time_point> wake, Clock::time_point now) {
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait);
  if (wake) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*wake - now));
  pollfd watch{fd, POLLIN, 0};
  (void)::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(0, wait.count())));
}

}  // namespace

std::optional<std::vector<bool>> FindWhichMayAnswerOnLink(std::span<const std::uint32_t> addresses,
                                                          const EchoSettings& settings,
                                                          const std::atomic<bool>& abort) {
  const auto link = FindConnectedLink(addresses);
  if (!link) return std::nullopt;
  auto socket = ArpSocket::Open(link->interfaceIndex);
  if (!socket) return std::nullopt;

  std::vector<bool> mayAnswer(addresses.size(), false);
  std::vector<std::size_t> asked;  // indices into `addresses` that need asking
  std::unordered_map<std::uint32_t, std::size_t> askedIndex;  // address -> index into `asked`
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::uint32_t address = addresses[i];
    if (address == link->broadcast || link->ownAddresses.contains(address)) {
      mayAnswer[i] = true;
    } else if (askedIndex.emplace(address, asked.size()).second) {
      asked.push_back(i);
    }
  }

  EchoSettings arpSettings = settings;
  arpSettings.sendRate = std::min(settings.sendRate, kArpRate);
  EchoSchedule schedule(asked.size(), arpSettings, Clock::now());
  std::vector<bool> unsendable(asked.size(), false);
  while (!schedule.Finished()) {
    if (abort.load(std::memory_order_relaxed)) return std::nullopt;
    auto now = Clock::now();
    for (int sends = 0; sends < kSendsPerTurn; ++sends) {
      const auto next = schedule.NextToSend(now);
      if (!next) break;
      const SendOutcome outcome = socket->Send(BuildArpRequest(link->mac, link->address, addresses[asked[*next]]));
      now = Clock::now();
      if (outcome == SendOutcome::Sent) {
        schedule.MarkSent(*next, now);
      } else if (outcome == SendOutcome::Busy) {
        schedule.MarkBusy(*next, now);
        break;
      } else {
        unsendable[*next] = true;  // let the echo decide
        schedule.MarkRefused(*next);
      }
    }
    WaitForReplies(socket->Descriptor(), schedule.NextWake(now), now);
    for (const std::uint32_t sender : socket->ReceiveReplies(link->address, kReceivesPerTurn)) {
      if (const auto found = askedIndex.find(sender); found != askedIndex.end()) schedule.MarkAnswered(found->second);
    }
    schedule.ExpireDue(Clock::now());
    for (const auto& [index, answered] : schedule.TakeReports()) {
      if (answered || unsendable[index]) mayAnswer[asked[index]] = true;
    }
  }
  // Repeated addresses share the first one's answer.
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (const auto found = askedIndex.find(addresses[i]); found != askedIndex.end() && mayAnswer[asked[found->second]])
      mayAnswer[i] = true;
  }
  return mayAnswer;
}

}  // namespace vantrel
