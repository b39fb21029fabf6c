#include "net/echo/LinkPresence.h"

#include <poll.h>

#include <algorithm>
#include <map>

#include "net/echo/EchoSchedule.h"
#include "net/echo/ProbeLoop.h"

namespace vantrel {
namespace {

// ARP requests for a list of targets and the replies that name them.
class ArpChannel final : public ProbeChannel {
 public:
  ArpChannel(ArpSocket& socket, const LocalLink& link, const std::vector<Ipv4Address>& targets)
      : socket_(socket), link_(link), targets_(targets), unsendable_(targets.size(), false) {
    for (std::size_t i = 0; i < targets.size(); ++i) index_.emplace(targets[i], i);
  }

  int Descriptor() const override { return socket_.Descriptor(); }

  SendOutcome Send(EchoSchedule::Echo echo) override {
    const SendOutcome outcome = socket_.Send(BuildArpRequest(link_.mac, link_.address, targets_[echo.index]));
    if (outcome == SendOutcome::Refused) unsendable_[echo.index] = true;
    return outcome;
  }

  // An ARP reply does not say which request it answers.
  void Receive(short events, EchoSchedule& schedule, EchoSchedule::TimePoint now) override {
    if (!(events & POLLIN)) return;
    for (const Ipv4Address sender : socket_.ReceiveReplies(link_.address, kReceivesPerTurn)) {
      if (const auto found = index_.find(sender); found != index_.end())
        schedule.MarkAnswered(found->second, std::nullopt, now);
    }
  }

  // An address whose request could not be sent is left for the echo to decide.
  bool Unsendable(std::size_t index) const { return unsendable_[index]; }

 private:
  ArpSocket& socket_;
  const LocalLink& link_;
  const std::vector<Ipv4Address>& targets_;
  std::map<Ipv4Address, std::size_t> index_;
  std::vector<bool> unsendable_;
};

// ARP requests to `targets`, a silent one asked again as a silent echo address would be; true for
// each one that answered (or whose request could not be sent, so the echo decides). nullopt when
// stopped.
std::optional<std::vector<bool>> AskLink(ArpSocket& socket, const LocalLink& link,
                                          const std::vector<Ipv4Address>& targets, const EchoSettings& settings,
                                          std::stop_token stop) {
  EchoSettings arpSettings = settings;
  arpSettings.sendRate = std::min(settings.sendRate, kArpRate);
  EchoSchedule schedule(targets.size(), arpSettings, EchoSchedule::Clock::now());
  ArpChannel channel(socket, link, targets);
  std::vector<bool> answered(targets.size(), false);
  const bool done = RunProbeLoop(schedule, channel, stop, [&](std::size_t index, bool yes) {
    answered[index] = yes || channel.Unsendable(index);
  });
  if (!done) return std::nullopt;
  return answered;
}

}  // namespace

void LinkPresence::AskAgain(Ipv4Address address) {
  if (address == link_.broadcast || link_.ownAddresses.contains(address)) return;
  // Best effort: when it cannot go, the kernel's own next request still may.
  socket_.Send(BuildArpRequest(link_.mac, link_.address, address));
}

std::optional<LinkPresence> FindWhichMayAnswerOnLink(std::span<const Ipv4Address> addresses,
                                                     const EchoSettings& settings, std::stop_token stop,
                                                     const RawSockets& raw) {
  const auto link = FindConnectedLink(addresses);
  if (!link) return std::nullopt;
  auto socket = ArpSocket::Open(link->interfaceIndex, raw);
  if (!socket) return std::nullopt;

  std::vector<bool> mayAnswer(addresses.size(), false);
  std::map<Ipv4Address, bool> present;  // each distinct address asked about
  std::vector<Ipv4Address> targets;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const Ipv4Address address = addresses[i];
    if (address == link->broadcast || link->ownAddresses.contains(address))
      mayAnswer[i] = true;
    else if (present.emplace(address, false).second)
      targets.push_back(address);
  }
  const auto answered = AskLink(*socket, *link, targets, settings, stop);
  if (!answered) return std::nullopt;
  for (std::size_t i = 0; i < targets.size(); ++i) present[targets[i]] = (*answered)[i];
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (const auto found = present.find(addresses[i]); found != present.end() && found->second) mayAnswer[i] = true;
  }
  return LinkPresence(std::move(mayAnswer), std::move(*socket), std::move(*link));
}

}  // namespace vantrel
