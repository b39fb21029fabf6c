#include "net/echo/EchoSweeper.h"

#include <poll.h>

#include <algorithm>
#include <random>
#include <utility>

#include "net/echo/EchoPacket.h"
#include "net/echo/EchoSchedule.h"
#include "net/echo/IcmpSocket.h"
#include "net/echo/LinkPresence.h"
#include "net/echo/ProbeLoop.h"

namespace vantrel {
namespace {

using Clock = EchoSchedule::Clock;

// Sequence numbers are 16 bits and name the address's index (with the echo's attempt), so one
// socket serves at most this many addresses; longer lists are swept in parts, each on a fresh
// socket.
constexpr std::size_t kMaxPerSocket = 65536;

// The limited broadcast is never probed: it names every host on the link at once, not one host
// that could answer (the kernel refuses it to a socket without SO_BROADCAST anyway).
constexpr Ipv4Address kLimitedBroadcast(0xFFFFFFFFu);

std::uint16_t RandomIdentifier() {
  std::random_device device;
  return static_cast<std::uint16_t>(device() & 0xFFFF);
}

// Echo requests and their replies on one ICMP socket.
class IcmpChannel final : public ProbeChannel {
 public:
  IcmpChannel(IcmpSocket& socket, std::span<const Ipv4Address> addresses, int echoesPerAddress,
              LinkPresence* link)
      : socket_(socket),
        link_(link),
        addresses_(addresses),
        echoesPerAddress_(echoesPerAddress),
        // A datagram socket's kernel sets the identifier and matches replies to it; on a raw
        // socket a fresh random one per part keeps late replies to an earlier sweep out.
        identifier_(socket.GetKind() == IcmpSocket::Kind::Raw ? std::optional<std::uint16_t>(RandomIdentifier())
                                                              : std::nullopt),
        packet_(BuildEchoRequest(identifier_.value_or(0), 0)) {}

  int Descriptor() const override { return socket_.Descriptor(); }

  SendOutcome Send(EchoSchedule::Echo echo) override {
    SetEchoSequence(packet_, EchoSequence(echo.index, echo.attempt));
    const Ipv4Address address = addresses_[echo.index];
    if (link_ && echo.attempt > 0) link_->AskAgain(address);
    const SendOutcome outcome = socket_.Send(address, packet_);
    // A send can also fail with an error the network reported earlier for another echo; such an
    // error is cleared by the failing call, so a refusal counts only when it repeats.
    if (outcome != SendOutcome::Refused) return outcome;
    return socket_.Send(address, packet_);
  }

  void Receive(short events, EchoSchedule& schedule, EchoSchedule::TimePoint now) override {
    if (events & POLLIN) {
      for (const EchoReply& reply : socket_.ReceiveReplies(kReceivesPerTurn)) {
        if (const auto match = MatchReply(reply, addresses_, identifier_, echoesPerAddress_))
          schedule.MarkAnswered(match->index, match->attempt, now);
      }
    }
    if (events & POLLERR) {
      for (const QuotedEcho& error : socket_.ReceiveErrors(kReceivesPerTurn)) {
        if (const auto match = MatchQuotedEcho(error, addresses_, identifier_, echoesPerAddress_))
          schedule.MarkErrorReturned(match->index, now);
      }
    }
  }

 private:
  IcmpSocket& socket_;
  LinkPresence* link_;  // on a directly connected link: asks it again with each retry
  std::span<const Ipv4Address> addresses_;
  int echoesPerAddress_;
  std::optional<std::uint16_t> identifier_;
  EchoPacket packet_;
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
