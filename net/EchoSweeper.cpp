#include "net/EchoSweeper.h"

#include <poll.h>

#include <algorithm>
#include <random>

#include "net/EchoPacket.h"
#include "net/EchoSchedule.h"
#include "net/IcmpSocket.h"
#include "net/LinkPresence.h"

namespace vantrel {
namespace {

using Clock = EchoSchedule::Clock;

// Sequence numbers are 16 bits and name the address's index, so one socket serves at most this
// many addresses; longer lists are swept in parts, each on a fresh socket.
constexpr std::size_t kMaxPerSocket = 65536;
// Sends between two looks at the socket for replies, so replies are drained while sending.
constexpr int kSendsPerTurn = 256;
constexpr std::size_t kReceivesPerTurn = 4096;
// Longest sleep, so that an abort is noticed within this time (milliseconds).
constexpr auto kLongestWait = std::chrono::milliseconds(10);

std::uint16_t RandomIdentifier() {
  std::random_device device;
  return static_cast<std::uint16_t>(device() & 0xFFFF);
}

// Waits for a reply, an error or the next wake-up; returns the socket's poll events.
short WaitForSocket(int fd, std::optional<Clock::time_point> wake, Clock::time_point now) {
  auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(kLongestWait);
  if (wake) wait = std::min(wait, std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now));
  if (wait < std::chrono::nanoseconds::zero()) wait = std::chrono::nanoseconds::zero();
  pollfd watch{fd, POLLIN, 0};  // POLLERR (the error queue) is always reported
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
  if (::ppoll(&watch, 1, &timeout, nullptr) <= 0) return 0;
  return watch.revents;
}

// One part of a sweep on its own socket. Returns false when stopped.
bool SweepPart(std::span<const std::uint32_t> addresses, std::size_t offset, const EchoSettings& settings,
               const std::stop_token& stop, const OutcomeSink& report) {
  IcmpSocket socket = IcmpSocket::Open();
  // A datagram socket's kernel sets the identifier and matches replies to it; on a raw socket a
  // fresh random one per part keeps late replies to an earlier sweep out.
  const bool raw = socket.GetKind() == IcmpSocket::Kind::Raw;
  const std::optional<std::uint16_t> identifier =
      raw ? std::optional<std::uint16_t>(RandomIdentifier()) : std::nullopt;
  EchoPacket packet = BuildEchoRequest(identifier.value_or(0), 0);
  // On a local link, addresses that do not answer ARP are decided without an echo.
  const auto mayAnswer = FindWhichMayAnswerOnLink(addresses, settings, stop);
  if (stop.stop_requested()) return false;
  EchoSchedule schedule(addresses.size(), settings, Clock::now());
  if (mayAnswer) {
    for (std::size_t i = 0; i < addresses.size(); ++i)
      if (!(*mayAnswer)[i]) schedule.MarkUnreachable(i);
  }

  while (!stop.stop_requested()) {
    auto now = Clock::now();
    for (int sends = 0; sends < kSendsPerTurn; ++sends) {
      const auto index = schedule.NextToSend(now);
      if (!index) break;
      SetEchoSequence(packet, static_cast<std::uint16_t>(*index));
      SendOutcome outcome = socket.Send(addresses[*index], packet);
      // A send can also fail with an error the network reported earlier for another echo; such
      // an error is cleared by the failing call, so a refusal counts only when it repeats.
      if (outcome == SendOutcome::Refused) outcome = socket.Send(addresses[*index], packet);
      now = Clock::now();
      if (outcome == SendOutcome::Sent) {
        schedule.MarkSent(*index, now);
      } else if (outcome == SendOutcome::Busy) {
        schedule.MarkBusy(*index, now);
        break;
      } else {
        schedule.MarkRefused(*index);
      }
    }

    const short events = WaitForSocket(socket.Descriptor(), schedule.NextWake(now), now);
    if (events & POLLIN) {
      for (const EchoReply& reply : socket.ReceiveReplies(kReceivesPerTurn)) {
        if (const auto index = MatchReply(reply, addresses, identifier)) schedule.MarkAnswered(*index);
      }
    }
    if (events & POLLERR) {
      for (const QuotedEcho& error : socket.ReceiveErrors(kReceivesPerTurn)) {
        if (const auto index = MatchQuotedEcho(error, addresses, identifier)) schedule.MarkRefused(*index);
      }
    }
    schedule.ExpireDue(Clock::now());

    for (const auto& [index, answered] : schedule.TakeReports()) {
      if (stop.stop_requested()) return false;
      report(offset + index, answered);
    }
    if (schedule.Finished()) return true;
  }
  return false;
}

}  // namespace

EchoSweeper::EchoSweeper(EchoSettings settings) : settings_(settings) {}

void EchoSweeper::Sweep(std::span<const Ipv4Address> requested, std::stop_token stop,
                        const OutcomeSink& report) {
  std::vector<std::uint32_t> addresses;
  addresses.reserve(requested.size());
  for (const Ipv4Address address : requested) addresses.push_back(address.Value());
  for (std::size_t offset = 0; offset < addresses.size(); offset += kMaxPerSocket) {
    const auto part = std::span<const std::uint32_t>(addresses).subspan(offset, std::min(kMaxPerSocket, addresses.size() - offset));
    if (!SweepPart(part, offset, settings_, stop, report)) return;
  }
}

}  // namespace vantrel
