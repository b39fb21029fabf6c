#include "net/echo/LinkPresence.h"

#include <algorithm>
#include <map>

#include "net/echo/AddressIndex.h"
#include "net/echo/ProbeLoop.h"
#include "net/echo/ProbeSchedule.h"

namespace vantrel {
namespace {

// ARP requests for a list of distinct targets and the replies that name them.
class ArpChannel final : public ProbeChannel {
 public:
  ArpChannel(ProbeTransport& transport, const std::vector<Ipv4Address>& targets)
      : transport_(transport), targets_(targets), places_(targets), unsendable_(targets.size(), false) {}

  int Descriptor() const override { return transport_.Descriptor(); }

  SendOutcome Send(ProbeSchedule::Echo echo) override {
    const SendOutcome outcome = transport_.SendArp(targets_[echo.index]);
    if (outcome == SendOutcome::Refused) unsendable_[echo.index] = true;
    return outcome;
  }

  void EndTurn() override { transport_.EndTurn(); }

  // An ARP reply does not say which request it answers.
  void Receive(short events, ProbeSchedule& schedule, ProbeSchedule::TimePoint now) override {
    for (const ProbeEvent& event : transport_.Receive(events, kReceivesPerTurn)) {
      if (event.kind == ProbeEventKind::ArpAnswered) {
        places_.ForEach(event.address, [&](std::size_t index) { schedule.MarkAnswered(index, std::nullopt, now); });
      } else if (event.kind == ProbeEventKind::ArpRefused) {
        places_.ForEach(event.address, [&](std::size_t index) {
          unsendable_[index] = true;
          schedule.MarkRefused(index);
        });
      } else {
        doubts_.Count(event);
      }
    }
  }

  const ArpDoubts& Doubts() const { return doubts_; }

  // An address whose request could not be sent is left for the echo to decide.
  bool Unsendable(std::size_t index) const { return unsendable_[index]; }

 private:
  ProbeTransport& transport_;
  const std::vector<Ipv4Address>& targets_;
  AddressIndex places_;
  std::vector<bool> unsendable_;
  ArpDoubts doubts_;
};

// ARP requests to `targets`, a silent one asked again as a silent echo address would be; true for
// each one that answered (or whose request could not be sent, so the echo decides). nullopt when
// stopped; LinkLost when the link went away.
std::optional<std::vector<bool>> AskLink(ProbeTransport& transport, const std::vector<Ipv4Address>& targets,
                                         const EchoSettings& settings, std::stop_token stop, const LocalLink& link,
                                         const LinkGuard* guard, ArpDoubts& doubts) {
  EchoSettings arpSettings = settings;
  arpSettings.sendRate = std::min(settings.sendRate, kArpRate);
  ProbeSchedule schedule(targets.size(), arpSettings, ProbeSchedule::Clock::now());
  ArpChannel channel(transport, targets);
  std::vector<bool> answered(targets.size(), false);
  const LoopEnd end = RunProbeLoop(
      schedule, channel, stop, [&](std::size_t index, bool yes) { answered[index] = yes || channel.Unsendable(index); },
      guard);
  ThrowIfLinkLost(end, guard, link.address);
  doubts = channel.Doubts();
  if (end != LoopEnd::Finished) return std::nullopt;
  return answered;
}

}  // namespace

std::optional<LinkPresence> FindWhichMayAnswerOnLink(std::span<const Ipv4Address> addresses, const LocalLink& link,
                                                     ProbeTransport& transport, const EchoSettings& settings,
                                                     std::stop_token stop, const LinkGuard* guard) {
  std::vector<bool> mayAnswer(addresses.size(), false);
  std::map<Ipv4Address, bool> present;  // each distinct address asked about
  std::vector<Ipv4Address> targets;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const Ipv4Address address = addresses[i];
    if (address == link.Broadcast() || link.ownAddresses.contains(address))
      mayAnswer[i] = true;
    else if (present.emplace(address, false).second)
      targets.push_back(address);
  }
  ArpDoubts doubts;
  const auto answered = AskLink(transport, targets, settings, stop, link, guard, doubts);
  if (!answered) return std::nullopt;
  for (std::size_t i = 0; i < targets.size(); ++i) present[targets[i]] = (*answered)[i];
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (const auto found = present.find(addresses[i]); found != present.end() && found->second) mayAnswer[i] = true;
  }
  return LinkPresence(std::move(mayAnswer), doubts);
}

}  // namespace vantrel
