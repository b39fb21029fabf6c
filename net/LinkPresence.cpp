/*
 * Asks by ARP which addresses of a directly connected link are present, so that the caller can
 * leave out the others. FindWhichMayAnswerOnLink reduces the list to distinct addresses worth
 * asking, AskRound runs them through an EchoSchedule, and the verdicts are spread back over the
 * full list. A nullopt result means no verdict: no link, no ARP socket, or a stop request, which
 * the caller tells apart by looking at the stop token.
 */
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
// Also bounds how long a stop request can go unnoticed while waiting.
constexpr auto kLongestWait = std::chrono::milliseconds(10);
constexpr int kArpRounds = 2;

void WaitForReplies(int fd, std::optional<Clock::time_point> wake, Clock::time_point now) {
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait);
  // poll takes whole milliseconds, so the wait is rounded up: 0.4 ms becomes 1, where truncation
  // to 0 would spin until the slot came. The result of poll is not needed, as the caller tries to
  // receive after each wait.
  if (wake) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*wake - now));
  pollfd watch{fd, POLLIN, 0};
  (void)::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(0, wait.count())));
}

// One round of ARP requests to `targets`; true for each one that answered (or whose request could
// not be sent, so the echo decides). nullopt when aborted.
std::optional<std::vector<bool>> AskRound(ArpSocket& socket, const LocalLink& link,
                                          const std::vector<std::uint32_t>& targets,
                                          const EchoSettings& settings, const std::stop_token& stop) {
  // Leads from a replying address back to its position. Targets must be distinct: emplace keeps
  // the first position, so a repeated one could never be marked as answered.
  std::unordered_map<std::uint32_t, std::size_t> index;
  for (std::size_t i = 0; i < targets.size(); ++i) index.emplace(targets[i], i);
  EchoSettings arpSettings = settings;
  // Only lowers the pace; the time-out and the in-flight limit stay those of the sweep.
  arpSettings.sendRate = std::min(settings.sendRate, kArpRate);
  EchoSchedule schedule(targets.size(), arpSettings, Clock::now());
  std::vector<bool> answered(targets.size(), false);
  std::vector<bool> unsendable(targets.size(), false);
  while (!schedule.Finished()) {
    if (stop.stop_requested()) return std::nullopt;
    auto now = Clock::now();
    for (int sends = 0; sends < kSendsPerTurn; ++sends) {
      const auto next = schedule.NextToSend(now);
      if (!next) break;
      const SendOutcome outcome = socket.Send(BuildArpRequest(link.mac, link.address, targets[*next]));
      // Read again after the send, so that the time-out does not include time spent earlier in
      // this turn.
      now = Clock::now();
      if (outcome == SendOutcome::Sent) {
        schedule.MarkSent(*next, now);
      } else if (outcome == SendOutcome::Busy) {
        schedule.MarkBusy(*next, now);
        break;
      } else {
        // MarkRefused makes the schedule report this target as silent; the flag turns that report
        // into true when it is taken below.
        unsendable[*next] = true;
        schedule.MarkRefused(*next);
      }
    }
    WaitForReplies(socket.Descriptor(), schedule.NextWake(now), now);
    for (const std::uint32_t sender : socket.ReceiveReplies(link.address, kReceivesPerTurn)) {
      // Senders that were not asked are passed over, and a second reply from the same host changes
      // nothing.
      if (const auto found = index.find(sender); found != index.end()) schedule.MarkAnswered(found->second);
    }
    schedule.ExpireDue(Clock::now());
    for (const auto& [i, yes] : schedule.TakeReports()) answered[i] = yes || unsendable[i];
  }
  return answered;
}

}  // namespace

std::optional<std::vector<bool>> FindWhichMayAnswerOnLink(std::span<const std::uint32_t> addresses,
                                                          const EchoSettings& settings,
                                                          const std::stop_token& stop) {
  const auto link = FindConnectedLink(addresses);
  if (!link) return std::nullopt;
  auto socket = ArpSocket::Open(link->interfaceIndex);
  if (!socket) return std::nullopt;

  std::vector<bool> mayAnswer(addresses.size(), false);
  std::unordered_map<std::uint32_t, bool> present;  // each distinct address asked about
  std::vector<std::uint32_t> targets;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // Our own addresses and the broadcast address are let through unasked. Of the rest, emplace
    // succeeds only on first sight, so the list A, B, A yields the targets A, B.
    const std::uint32_t address = addresses[i];
    if (address == link->broadcast || link->ownAddresses.contains(address))
      mayAnswer[i] = true;
    else if (present.emplace(address, false).second)
      targets.push_back(address);
  }
  // A lost request or reply must not hide a host: the kernel asks up to three times before it
  // gives up on a neighbour, so the addresses that stayed silent are asked once more.
  for (int round = 0; round < kArpRounds && !targets.empty(); ++round) {
    const auto answered = AskRound(*socket, *link, targets, settings, stop);
    // A stop drops the findings of an earlier round too, since a partial answer would make unasked
    // hosts look absent.
    if (!answered) return std::nullopt;
    std::vector<std::uint32_t> silent;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if ((*answered)[i])
        present[targets[i]] = true;
      else
        silent.push_back(targets[i]);
    }
    targets = std::move(silent);
  }
  // Looking up by address gives duplicates the same verdict: for A, B, A with only A present the
  // result is true, false, true. Entries set to true above are not in `present` and keep their
  // value.
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (const auto found = present.find(addresses[i]); found != present.end() && found->second) mayAnswer[i] = true;
  }
  return mayAnswer;
}

}  // namespace vantrel
