#include "net/echo/EchoSweeper.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "net/echo/AddressIndex.h"
#include "net/echo/LinkPresence.h"
#include "net/echo/NeighbourPacedChannel.h"
#include "net/echo/ProbeLoop.h"
#include "net/echo/ProbeSchedule.h"
#include "net/echo/ProbeTransport.h"
#include "net/echo/SweepSockets.h"
#include "net/link/LinkWatch.h"
#include "net/link/LocalLink.h"
#include "net/wire/ErrorQueue.h"

namespace vantrel {
namespace {

using Clock = ProbeSchedule::Clock;

// Each part of a sweep gets its transports and a secret of its own; a part is at most a /16's
// worth of addresses, so that a part's bookkeeping (here and in the helper) stays small and a
// late reply to an earlier part finds no echo of the current one to answer.
constexpr std::size_t kMaxPerSocket = 65536;

// The limited broadcast is never probed: it names every host on the link at once, not one host
// that could answer (the kernel refuses it to a socket without SO_BROADCAST anyway).
constexpr Ipv4Address kLimitedBroadcast(0xFFFFFFFFu);

// Echo requests of one part and what comes back for them, through its transport.
class EchoChannel final : public ProbeChannel {
 public:
  EchoChannel(ProbeTransport& transport, std::span<const Ipv4Address> addresses)
      : transport_(transport), addresses_(addresses), places_(addresses) {}

  int Descriptor() const override { return transport_.Descriptor(); }

  SendOutcome Send(ProbeSchedule::Echo echo) override {
    return transport_.SendEcho(addresses_[echo.index], echo.attempt);
  }

  void EndTurn() override { transport_.EndTurn(); }

  void Receive(short events, ProbeSchedule& schedule, ProbeSchedule::TimePoint now) override {
    for (const ProbeEvent& event : transport_.Receive(events, kReceivesPerTurn)) {
      places_.ForEach(event.address, [&](std::size_t index) {
        switch (event.kind) {
          case ProbeEventKind::EchoAnswered:
            schedule.MarkAnswered(index, event.attempt, now);
            break;
          case ProbeEventKind::EchoErrorQuoted:
            schedule.MarkErrorReturned(index, now);
            break;
          case ProbeEventKind::EchoRefused:
            schedule.MarkRefused(index);
            break;
          case ProbeEventKind::ArpAnswered:  // late answers to the ARP that came before
          case ProbeEventKind::ArpRefused:
            break;
          case ProbeEventKind::ArpConflict:
          case ProbeEventKind::ArpUnusable:
            break;  // counted once below
        }
      });
      doubts_.Count(event);
    }
  }

  const ArpDoubts& Doubts() const { return doubts_; }

 private:
  ProbeTransport& transport_;
  std::span<const Ipv4Address> addresses_;
  AddressIndex places_;
  ArpDoubts doubts_;
};

// Where one part's probes go: `echoes` for the echoes, `arp` (when there is one) for ARP on the
// directly connected link; the same helper may serve both. Where ARP is asked, echoes to the
// addresses that answered it go as Ethernet frames (the helper's, or `ownArp`'s).
struct PartTransports {
  std::unique_ptr<ArpTransport> ownArp;  // in this process; the echoes send their frames through it
  std::unique_ptr<ProbeTransport> echoes;
  ProbeTransport* arp = nullptr;
  // Datagram echoes to a directly connected link: each new address needs a neighbour entry, and
  // the kernel's table sets the pace (NeighbourPacedChannel).
  bool pacedByNeighbourTable = false;
};

PartTransports ThroughHelper(HelperProcess helper, bool onLink) {
  const bool arp = helper.Arp();
  PartTransports transports;
  // Frames turned off by the administrator: on a directly connected link each echo needs a
  // neighbour entry, as over the datagram socket.
  transports.pacedByNeighbourTable = onLink && !helper.Frames();
  transports.echoes = std::make_unique<HelperTransport>(std::move(helper));
  if (arp) transports.arp = transports.echoes.get();
  return transports;
}

// Through the helper: an unprivileged datagram socket where the system allows one, except on a
// directly connected link, where the helper also asks ARP; the helper wherever the socket is not
// allowed.
PartTransports OpenThroughHelper(const RawSockets& raw, bool onLink, int attempts) {
  int helperError = 0;
  if (onLink) {
    StartedHelper helper = raw.StartHelper();
    if (helper.process) return ThroughHelper(std::move(*helper.process), onLink);
    helperError = helper.error;
  }
  int datagramError = 0;
  if (auto datagram = IcmpSocket::OpenDatagram(datagramError)) {
    PartTransports transports;
    transports.echoes = std::make_unique<IcmpTransport>(std::move(*datagram), attempts);
    transports.pacedByNeighbourTable = onLink;
    return transports;
  }
  if (!onLink) {
    StartedHelper helper = raw.StartHelper();
    if (helper.process) return ThroughHelper(std::move(*helper.process), onLink);
    helperError = helper.error;
  }
  throw IcmpUnavailable(IcmpUnavailableMessage(datagramError, helperError, raw));
}

// This process's own sockets (it holds or held CAP_NET_RAW): OpenIcmpSocket's choice for the
// echoes and their replies, and on a directly connected link a packet socket of its own for ARP
// and for the echoes' frames.
PartTransports OpenHere(const RawSockets& raw, const std::optional<LocalLink>& link, int attempts) {
  PartTransports transports;
  if (link) {
    if (auto socket = OpenArpSocket(link->interfaceIndex, raw)) {
      transports.ownArp = std::make_unique<ArpTransport>(std::move(*socket), *link);
      transports.arp = transports.ownArp.get();
    }
  }
  transports.echoes = std::make_unique<IcmpTransport>(OpenIcmpSocket(raw), attempts, transports.ownArp.get());
  return transports;
}

// How one part of a sweep ended.
struct PartEnd {
  bool stopped = false;
  bool allRefused = false;  // the kernel refused to send to every address of the part
  ArpDoubts doubts;
};

// One part of a sweep with transports of its own. Throws LinkLost when the link it sends its own
// frames on goes away under it.
PartEnd SweepPart(std::span<const Ipv4Address> addresses, std::size_t offset, const EchoSettings& settings,
                  const RawSockets& raw, std::stop_token stop, const OutcomeSink& report) {
  const int attempts = std::clamp(settings.retries, 0, EchoSettings::kMostRetries) + 1;
  const std::optional<LocalLink> link = FindConnectedLink(addresses);
  PartTransports transports =
      raw.ThroughHelperProcess() ? OpenThroughHelper(raw, link.has_value(), attempts) : OpenHere(raw, link, attempts);
  // Where ARP and the echoes' frames leave from our own packet socket (or the helper's), the link
  // is watched while they do.
  std::optional<LinkWatch> watch;
  if (link && transports.arp) watch = LinkWatch::Open(link->interfaceIndex, link->address);
  const std::optional<LinkGuard> guarded =
      watch ? std::optional<LinkGuard>(LinkGuard{*watch, settings.timeout}) : std::nullopt;
  const LinkGuard* guard = guarded ? &*guarded : nullptr;
  // On a local link, addresses that do not answer ARP are decided without an echo.
  std::optional<LinkPresence> presence;
  if (link && transports.arp)
    presence = FindWhichMayAnswerOnLink(addresses, *link, *transports.arp, settings, stop, guard);
  if (stop.stop_requested()) return {.stopped = true, .allRefused = false, .doubts = {}};
  ProbeSchedule schedule(addresses.size(), settings, Clock::now());
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (addresses[i] == kLimitedBroadcast || (presence && !presence->MayAnswer()[i])) schedule.MarkUnreachable(i);
  }
  EchoChannel channel(*transports.echoes, addresses);
  const OutcomeSink reportPart = report.Shifted(offset);
  std::optional<NeighbourPacedChannel> paced;
  std::optional<NetlinkNeighbourTable> table;
  if (transports.pacedByNeighbourTable && (table = NetlinkNeighbourTable::Open()))
    paced.emplace(channel, addresses, *table, NeighbourTableLimit());
  const LoopEnd end = paced ? RunProbeLoop(schedule, *paced, stop, reportPart, guard)
                            : RunProbeLoop(schedule, channel, stop, reportPart, guard);
  if (link) ThrowIfLinkLost(end, guard, link->address);
  ArpDoubts doubts = channel.Doubts();
  if (presence) doubts += presence->Doubts();
  return {.stopped = end == LoopEnd::Stopped, .allRefused = schedule.AllRefused(), .doubts = doubts};
}

// Why the kernel refuses to send to `address`, in a few words, from its routing table's answer.
std::string DescribeRefusal(Ipv4Address address) {
  const int error = RouteError(address);
  switch (error) {
    case ENETUNREACH:
      return "network unreachable";
    case EHOSTUNREACH:
      return "host unreachable";
    case EACCES:
      return "sending refused (a broadcast address, or a prohibit route)";
    case EINVAL:
      return "sending refused (a blackhole route)";
    case 0:
      return "sending refused";  // the route is there; a firewall rule or the like refused
    default:
      return std::strerror(error);
  }
}

// "1 address", "2 addresses".
std::string Addresses(std::size_t count) { return std::to_string(count) + (count == 1 ? " address" : " addresses"); }

}  // namespace

EchoSweeper::EchoSweeper(EchoSettings settings, std::shared_ptr<const RawSockets> raw)
    : settings_(settings), raw_(std::move(raw)) {}

SweepSummary EchoSweeper::Sweep(std::span<const Ipv4Address> addresses, std::stop_token stop,
                                const OutcomeSink& report) {
  bool allRefused = !addresses.empty();
  ArpDoubts doubts;
  for (std::size_t offset = 0; offset < addresses.size(); offset += kMaxPerSocket) {
    const auto part = addresses.subspan(offset, std::min(kMaxPerSocket, addresses.size() - offset));
    const PartEnd end = SweepPart(part, offset, settings_, raw_ ? *raw_ : RawSockets::Direct(), stop, report);
    if (end.stopped) return {};
    allRefused = allRefused && end.allRefused;
    doubts += end.doubts;
  }
  SweepSummary summary;
  if (allRefused) summary.notices.push_back(DescribeRefusal(addresses.front()));
  if (doubts.conflicts > 0)
    summary.notices.push_back("ARP: " + Addresses(doubts.conflicts) +
                              " answered a second time with another MAC; the first answers were kept");
  if (doubts.unusable > 0)
    summary.notices.push_back("ARP: " + Addresses(doubts.unusable) +
                              " answered with a broadcast, multicast, zero or our own MAC; those answers were ignored");
  return summary;
}

}  // namespace vantrel
