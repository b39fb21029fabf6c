#include "net/echo/EchoSweeper.h"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "net/echo/AddressIndex.h"
#include "net/echo/EchoKey.h"
#include "net/echo/EchoPacket.h"
#include "net/echo/EchoSchedule.h"
#include "net/echo/IcmpSocket.h"
#include "net/echo/LinkPresence.h"
#include "net/echo/ProbeLoop.h"

namespace vantrel {
namespace {

using Clock = EchoSchedule::Clock;

// Each part of a sweep gets a socket and a secret of its own; a part is at most a /16's worth of
// addresses, so that a part's bookkeeping stays small and a late reply to an earlier part finds
// no echo of the current one to answer.
constexpr std::size_t kMaxPerSocket = 65536;

// The limited broadcast is never probed: it names every host on the link at once, not one host
// that could answer (the kernel refuses it to a socket without SO_BROADCAST anyway).
constexpr Ipv4Address kLimitedBroadcast(0xFFFFFFFFu);

// Echo requests and their replies on one ICMP socket, each echo keyed by its address and attempt.
class IcmpChannel final : public ProbeChannel {
 public:
  IcmpChannel(IcmpSocket& socket, std::span<const Ipv4Address> addresses, int echoesPerAddress,
              LinkPresence* link)
      : socket_(socket),
        link_(link),
        addresses_(addresses),
        places_(addresses),
        echoesPerAddress_(echoesPerAddress),
        key_(EchoKey::Draw()) {}

  int Descriptor() const override { return socket_.Descriptor(); }

  SendOutcome Send(EchoSchedule::Echo echo) override {
    const Ipv4Address address = addresses_[echo.index];
    const EchoPacket packet = key_.Request(socket_.Identifier(), address, echo.attempt);
    if (link_ && echo.attempt > 0) link_->AskAgain(address);
    const SendOutcome outcome = socket_.Send(address, packet);
    // A send can also fail with an error the network reported earlier for another echo; such an
    // error is cleared by the failing call, so a refusal counts only when it repeats.
    if (outcome != SendOutcome::Refused) return outcome;
    return socket_.Send(address, packet);
  }

  void Receive(short events, EchoSchedule& schedule, EchoSchedule::TimePoint now) override {
    if (events & POLLIN) {
      for (const EchoReply& reply : socket_.ReceiveReplies(kReceivesPerTurn)) {
        if (const auto attempt = key_.AttemptAnswered(reply, socket_.Identifier(), echoesPerAddress_))
          places_.ForEach(reply.source, [&](std::size_t index) { schedule.MarkAnswered(index, *attempt, now); });
      }
    }
    if (events & POLLERR) {
      for (const QuotedEcho& error : socket_.ReceiveErrors(kReceivesPerTurn)) {
        if (key_.AttemptQuoted(error, socket_.Identifier(), echoesPerAddress_))
          places_.ForEach(error.destination, [&](std::size_t index) { schedule.MarkErrorReturned(index, now); });
      }
    }
  }

 private:
  IcmpSocket& socket_;
  LinkPresence* link_;  // on a directly connected link: asks it again with each retry
  std::span<const Ipv4Address> addresses_;
  AddressIndex places_;
  int echoesPerAddress_;
  EchoKey key_;
};

// One part of a sweep on its own socket. Returns false when stopped.
bool SweepPart(std::span<const Ipv4Address> addresses, std::size_t offset, const EchoSettings& settings,
               const RawSockets& raw, std::stop_token stop, const OutcomeSink& report) {
  IcmpSocket socket = IcmpSocket::Open(raw);
  // On a local link, addresses that do not answer ARP are decided without an echo.
  auto link = FindWhichMayAnswerOnLink(addresses, settings, stop, raw);
  if (stop.stop_requested()) return false;
  EchoSchedule schedule(addresses.size(), settings, Clock::now());
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (addresses[i] == kLimitedBroadcast || (link && !link->MayAnswer()[i])) schedule.MarkUnreachable(i);
  }
  IcmpChannel channel(socket, addresses, std::clamp(settings.retries, 0, EchoSettings::kMostRetries) + 1,
                      link ? &*link : nullptr);
  return RunProbeLoop(schedule, channel, stop, [&](std::size_t index, bool answered) {
    report(offset + index, answered);
  });
}

}  // namespace

EchoSweeper::EchoSweeper(EchoSettings settings, std::shared_ptr<const RawSockets> raw)
    : settings_(settings), raw_(std::move(raw)) {}

void EchoSweeper::Sweep(std::span<const Ipv4Address> addresses, std::stop_token stop, const OutcomeSink& report) {
  for (std::size_t offset = 0; offset < addresses.size(); offset += kMaxPerSocket) {
    const auto part = addresses.subspan(offset, std::min(kMaxPerSocket, addresses.size() - offset));
    if (!SweepPart(part, offset, settings_, raw_ ? *raw_ : RawSockets::Direct(), stop, report)) return;
  }
}

}  // namespace vantrel
