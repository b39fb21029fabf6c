#include "helper/ProbeService.h"

#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/ByteOrder.h"
#include "net/wire/ArpPacket.h"
#include "net/wire/SendOutcome.h"

namespace vantrel::helper {
namespace {

// Requests waiting for their turn, at most; beyond it the channel is not read. Eight messages'
// worth: about 27 ms of echoes at the pace.
constexpr std::size_t kMostWaiting = 8 * kMostRecordsPerMessage;
// Addresses whose probes are remembered: a part of a sweep is at most 65,536 addresses.
constexpr std::size_t kMostRemembered = 2 * 65536;
// Packets read from a socket in one turn, at most, so that sending goes on during a burst.
constexpr std::size_t kReceivesPerTurn = 4096;
// Events not yet taken by a caller that does not read, at most; later ones are dropped.
constexpr std::size_t kMostPendingEventBytes = 1024 * 1024;
// ARP requests whose routes are asked in one batch, at most: about 13 ms of ARP at the pace.
constexpr std::size_t kRoutesPerBatch = 64;
// Pause after the kernel pushes back (full buffers, full neighbour table).
constexpr auto kBackOff = std::chrono::microseconds(500);
// A request the kernel keeps pushing back this long is refused (a firewall rule dropping
// everything at the interface says ENOBUFS for ever): the sweep's shortest wait for it.
constexpr auto kGiveUpPushedBackAfter = std::chrono::milliseconds(100);

bool Has(std::uint32_t attempts, int attempt) { return (attempts >> attempt) & 1u; }

int AttemptsUpTo(std::uint32_t attempts) {
  int count = 0;
  while (attempts >> count) ++count;
  return count;
}

// A burst of 2 ms worth, at least one send.
Clock::duration BurstOf(Clock::duration interval) {
  return std::max(interval, Clock::duration(std::chrono::milliseconds(2)));
}

}  // namespace

PaceSchedule HelperPace(int perSecond, Clock::time_point start) {
  const Clock::duration interval = PaceSchedule::IntervalOf(perSecond);
  return PaceSchedule(interval, BurstOf(interval), start);
}

void SetHelperPace(PaceSchedule& pace, int perSecond) {
  const Clock::duration interval = PaceSchedule::IntervalOf(perSecond);
  pace.SetPace(interval, BurstOf(interval));
}

bool EchoPaceControl::Follow(std::uint32_t drops, Clock::time_point now) {
  if (drops != drops_) {
    drops_ = drops;
    lastDrop_ = now;
    if (now - changed_ < kStep || rate_ == kSlowest) return false;
    rate_ = std::max(kSlowest, rate_ / 2);
    changed_ = now;
    return true;
  }
  if (rate_ == fastest_ || now - std::max(changed_, lastDrop_) < kQuietSpell) return false;
  rate_ = std::min(fastest_, rate_ + rate_ / 4);
  changed_ = now;
  return true;
}

std::optional<ArpReply> ReplyToOurRequest(std::span<const std::uint8_t> bytes, int interfaceIndex,
                                          const RecentProbes<ArpAsked>& asked) {
  if (bytes.size() < kArpPacketSize) return std::nullopt;
  const ArpAsked* request = asked.Find(Ipv4Address(ReadBigEndian32(bytes, 14)));
  if (request == nullptr || request->interfaceIndex != interfaceIndex) return std::nullopt;
  return ParseArpReply(bytes, request->from);
}

bool NeverProbed(Ipv4Address address) {
  const std::uint32_t value = address.Value();
  return (value >> 28) == 0xE || (value >> 24) == 0 || value == 0xFFFFFFFFu;
}

ProbeService::ProbeService(int channel, IcmpSocket icmp, UniqueFd packet, std::vector<EthernetSubnet> nets, EchoKey key,
                           LinkNews news, HelperSettings settings)
    : channel_(channel),
      icmp_(std::move(icmp)),
      packet_(packet.Valid() ? std::optional(ArpSocket::Adopt(std::move(packet))) : std::nullopt),
      nets_(std::move(nets)),
      news_(std::move(news)),
      settings_(settings),
      key_(key),
      echoControl_(kHelperEchoRate, Clock::now()),
      echoPace_(HelperPace(kHelperEchoRate, Clock::now())),
      arpPace_(HelperPace(kHelperArpRate, Clock::now())),
      resumeAt_(Clock::now()),
      echoed_(kMostRemembered, kRememberEchoesFor),
      asked_(kMostRemembered) {}

int ProbeService::Run() {
  while (true) {
    // Before every batch of sends: no frame leaves from an address that has left its link.
    FollowLinks();
    SendDue(Clock::now());
    if (!FlushEvents()) return 0;
    const auto now = Clock::now();
    std::array<pollfd, 4> watch{{
        {channel_, static_cast<short>((HasRoom() ? POLLIN : 0) | (events_.empty() ? 0 : POLLOUT)), 0},
        {icmp_.Descriptor(), POLLIN, 0},                    // POLLERR always comes
        {packet_ ? packet_->Descriptor() : -1, POLLIN, 0},  // -1: none, ignored
        {news_.events ? news_.events->Descriptor() : -1, POLLIN, 0},
    }};
    timespec timeout{};
    const auto wake = NextWake(now);
    if (wake) {
      const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now);
      timeout = {static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
    }
    // Without a wake (nothing queued, or a frame waiting for its link) only the channel, a reply
    // or the kernel's news moves things; the channel always reports its caller going (POLLHUP), so
    // the helper never outlives the sweep it serves.
    if (::ppoll(watch.data(), watch.size(), wake ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) return 1;
    if (watch[0].revents & POLLIN) {
      if (const auto status = ReadRequests()) return *status;
    } else if (watch[0].revents & (POLLHUP | POLLERR)) {
      return 0;  // the caller is gone
    }
    if (watch[1].revents) ReadIcmp(watch[1].revents);
    if (watch[2].revents & POLLIN) ReadArp();
    if (echoControl_.Follow(icmp_.ReceiveDrops(), Clock::now())) SetHelperPace(echoPace_, echoControl_.Rate());
  }
}

bool ProbeService::HasRoom() const {
  // About 20 ms of echoes at the pace kept now, so that no request waits here for long: the
  // caller's time-out runs from when it handed the request over.
  const std::size_t echoRoom =
      std::clamp<std::size_t>(static_cast<std::size_t>(echoControl_.Rate() / 50), kMostRecordsPerMessage, kMostWaiting);
  return echoes_.size() + kMostRecordsPerMessage <= echoRoom && arps_.size() + kMostRecordsPerMessage <= kMostWaiting;
}

bool ProbeService::ChannelClosed() const {
  pollfd hangUp{channel_, POLLRDHUP, 0};
  return ::poll(&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLRDHUP | POLLHUP)) != 0;
}

std::optional<int> ProbeService::ReadRequests() {
  while (HasRoom()) {
    std::array<std::uint8_t, kMostHelperMessageSize> buffer;
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;  // no room for control messages: descriptors sent here are closed
    const ssize_t length = ::recvmsg(channel_, &message, MSG_DONTWAIT);
    // Nothing read: the channel closed, or the caller sent an empty message, which breaks the
    // protocol (a message is one record at least). Only a closed channel reports its hang-up.
    if (length == 0) return ChannelClosed() ? 0 : kHelperMisused;
    if (length < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
      return 0;
    }
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) return kHelperMisused;
    const auto requests = ReadHelperRequests(std::span(buffer.data(), static_cast<std::size_t>(length)));
    if (!requests) return kHelperMisused;
    const auto now = Clock::now();
    for (const HelperRequest& request : *requests) Take(request, now);
  }
  return std::nullopt;
}

void ProbeService::Take(const HelperRequest& request, Clock::time_point now) {
  const bool echo = request.kind == HelperRequestKind::Echo;
  if (NeverProbed(request.address)) {
    Emit({echo ? HelperEventKind::EchoRefused : HelperEventKind::ArpRefused, request.address, request.attempt});
    return;
  }
  if (!echo) {
    arps_.push_back(QueuedArp{request, 0, std::nullopt});
    return;
  }
  EchoRecord* record = echoed_.Enter(request.address, now);
  if (record == nullptr) {  // more addresses in a few seconds than any sweep asks: the bound holds
    Emit({HelperEventKind::EchoRefused, request.address, request.attempt});
    return;
  }
  if (Has(record->requested, request.attempt)) return;  // asked before: its answer answers both
  record->requested |= 1u << request.attempt;
  echoes_.push_back(request);
}

void ProbeService::FollowLinks() {
  if (!news_.events || !news_.events->Drain()) return;
  if (news_.readNets) nets_ = news_.readNets();
  waitingForLink_ = false;
  ++routeEpoch_;
}

const EthernetSubnet* ProbeService::NetOf(int interfaceIndex, Ipv4Address from) const {
  for (const EthernetSubnet& net : nets_) {
    if (net.interfaceIndex == interfaceIndex && net.address == from) return &net;
  }
  return nullptr;
}

void ProbeService::SendDue(Clock::time_point now) {
  if (now < resumeAt_ || waitingForLink_) return;
  while (!echoes_.empty() && echoPace_.Take(now)) {
    SendEcho(echoes_.front(), now);
    // pushed back: the same echo goes first after the pause, or once its link is back
    if (now < resumeAt_ || waitingForLink_) return;
    echoes_.pop_front();
  }
  SendArps(now);
}

void ProbeService::SendArps(Clock::time_point now) {
  while (!arps_.empty()) {
    const QueuedArp& queued = arps_.front();
    const Ipv4Address address = queued.request.address;
    const auto net = NetHolding(nets_, address);
    if (!net || !packet_) {
      Emit({HelperEventKind::ArpRefused, address, 0});
      arps_.pop_front();
      continue;
    }
    if (!net->running) {
      // The link is down: the request waits for it, as the caller does.
      waitingForLink_ = news_.events.has_value();
      if (waitingForLink_) return;
      Emit({HelperEventKind::ArpRefused, address, 0});
      arps_.pop_front();
      continue;
    }
    if (queued.checkedAt != routeEpoch_) CheckRoutes();
    // The user's own packet to the address would not leave straight on this link (a prohibit or
    // blackhole route, a gateway, a policy rule): no frame of ours goes there either, and the
    // echo takes the kernel's IP path, where the policy holds.
    if (queued.routeInterface != net->interfaceIndex) {
      Emit({HelperEventKind::ArpRefused, address, 0});
      arps_.pop_front();
      continue;
    }
    if (!arpPace_.Take(now)) break;
    SendArp(queued, *net, now);
    if (now < resumeAt_) return;  // pushed back: the same request goes first after the pause
    arps_.pop_front();
  }
}

void ProbeService::CheckRoutes() {
  std::vector<QueuedArp*> asking;
  std::vector<OnLinkRoutes::Question> questions;
  for (QueuedArp& queued : arps_) {
    if (questions.size() == kRoutesPerBatch) break;
    if (queued.checkedAt == routeEpoch_) continue;
    queued.checkedAt = routeEpoch_;
    queued.routeInterface = 0;
    const auto net = NetHolding(nets_, queued.request.address);
    if (!net) continue;  // refused when its turn comes
    asking.push_back(&queued);
    questions.push_back({queued.request.address, net->address});
  }
  if (!news_.routes) return;  // no policy to ask: no frame at all
  const std::vector<int> interfaces = news_.routes->Interfaces(questions);
  for (std::size_t i = 0; i < asking.size(); ++i) asking[i]->routeInterface = interfaces[i];
}

void ProbeService::SendEcho(const HelperRequest& request, Clock::time_point now) {
  // The raw socket's identifier either way: its replies come back to that socket.
  const EchoPacket packet = key_.Request(icmp_.Identifier(), request.address, request.attempt);
  const auto framed = SendFramed(request.address, packet);
  switch (framed ? *framed : icmp_.Send(request.address, packet)) {
    case SendOutcome::Sent:
      SentOne();
      if (EchoRecord* record = echoed_.Enter(request.address, now)) record->sent |= 1u << request.attempt;
      break;
    case SendOutcome::Busy:
      if (waitingForLink_) break;  // not the kernel's push-back: the link is down
      if (GiveUpPushedBack(now)) {
        Emit({HelperEventKind::EchoRefused, request.address, request.attempt});
        break;
      }
      resumeAt_ = Clock::now() + kBackOff;
      break;
    case SendOutcome::Refused:
      Emit({HelperEventKind::EchoRefused, request.address, request.attempt});
      break;
  }
}

std::optional<SendOutcome> ProbeService::SendFramed(Ipv4Address address, const EchoPacket& echo) {
  if (!settings_.frames || !packet_) return std::nullopt;
  const ArpAsked* asked = asked_.Find(address);
  if (asked == nullptr || !asked->answers.kept || asked->routeEpoch != routeEpoch_) return std::nullopt;
  // Our address on that link as it is now: gone, the kernel's IP path sends the echo (from an
  // address that is ours), or refuses it; down, the echo waits for the link.
  const EthernetSubnet* net = NetOf(asked->interfaceIndex, asked->from);
  if (net == nullptr) return std::nullopt;
  if (!net->running && news_.events) {
    waitingForLink_ = true;
    return SendOutcome::Busy;
  }
  const SendOutcome outcome =
      packet_->SendEchoFrame(asked->from, address, echo, *asked->answers.kept, asked->interfaceIndex);
  if (outcome == SendOutcome::Refused) return std::nullopt;
  return outcome;
}

void ProbeService::SendArp(const QueuedArp& queued, const EthernetSubnet& net, Clock::time_point now) {
  const Ipv4Address address = queued.request.address;
  switch (packet_->Ask(net, address)) {
    case SendOutcome::Sent:
      SentOne();
      if (ArpAsked* asked = asked_.Enter(address, now)) {
        // Asked again from the same place: the first answer stays the one kept.
        if (asked->interfaceIndex != net.interfaceIndex || asked->from != net.address || asked->ourMac != net.mac)
          *asked = ArpAsked{net.interfaceIndex, net.address, net.mac, {}, 0};
        asked->routeEpoch = routeEpoch_;
      }
      break;
    case SendOutcome::Busy:  // full buffers, or a link that just went down: the same request again
      if (GiveUpPushedBack(now)) {
        Emit({HelperEventKind::ArpRefused, address, 0});
        break;
      }
      resumeAt_ = Clock::now() + kBackOff;
      break;
    case SendOutcome::Refused:  // best effort: an ARP request that cannot go is the echo's to decide
      Emit({HelperEventKind::ArpRefused, address, 0});
      break;
  }
}

bool ProbeService::GiveUpPushedBack(Clock::time_point now) {
  if (!pushedBackSince_) pushedBackSince_ = now;
  if (!pushBackGivenUp_ && now - *pushedBackSince_ < kGiveUpPushedBackAfter) return false;
  pushBackGivenUp_ = true;
  pushedBackSince_.reset();
  return true;
}

void ProbeService::SentOne() {
  pushedBackSince_.reset();
  pushBackGivenUp_ = false;
}

void ProbeService::ReadIcmp(short events) {
  if (events & POLLIN) {
    for (const EchoReply& reply : icmp_.ReceiveReplies(kReceivesPerTurn)) {
      EchoRecord* record = echoed_.Find(reply.source);
      // Every echo sent to it answered: a duplicate, dropped before any work on it.
      if (record == nullptr || (record->sent & ~record->answered) == 0) continue;
      const auto attempt = key_.AttemptAnswered(reply, icmp_.Identifier(), AttemptsUpTo(record->sent));
      // A duplicate of a reply already reported goes no further.
      if (!attempt || !Has(record->sent, *attempt) || Has(record->answered, *attempt)) continue;
      record->answered |= 1u << *attempt;
      Emit({HelperEventKind::EchoAnswered, reply.source, *attempt});
    }
  }
  if (events & POLLERR) {
    for (const QuotedEcho& error : icmp_.ReceiveErrors(kReceivesPerTurn)) {
      EchoRecord* record = echoed_.Find(error.destination);
      if (record == nullptr) continue;
      const auto attempt = key_.AttemptQuoted(error, icmp_.Identifier(), AttemptsUpTo(record->sent));
      if (!attempt || !Has(record->sent, *attempt) || Has(record->quoted, *attempt)) continue;
      record->quoted |= 1u << *attempt;
      Emit({HelperEventKind::EchoErrorQuoted, error.destination, *attempt});
    }
  }
}

void ProbeService::ReadArp() {
  std::array<std::uint8_t, 128> buffer;
  for (std::size_t taken = 0; taken < kReceivesPerTurn; ++taken) {
    sockaddr_ll from{};
    socklen_t fromSize = sizeof from;
    const ssize_t length = ::recvfrom(packet_->Descriptor(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (length < 0) break;
    if (from.sll_pkttype == PACKET_OUTGOING) continue;
    const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(length));
    if (const auto reply = ReplyToOurRequest(bytes, from.sll_ifindex, asked_)) {
      ArpAsked& asked = *asked_.Find(reply->sender);  // there: the reply answers it
      if (const auto take = TakeArpAnswer(asked.answers, reply->mac, asked.ourMac))
        Emit({HelperEventFor(*take), reply->sender, 0, reply->mac});
    }
  }
}

void ProbeService::Emit(const HelperEvent& event) {
  if (events_.size() >= kMostPendingEventBytes) return;
  const HelperRecord record = WriteHelperEvent(event);
  events_.insert(events_.end(), record.begin(), record.end());
}

bool ProbeService::FlushEvents() {
  std::size_t done = 0;
  while (done < events_.size()) {
    const std::size_t size = std::min(kMostHelperMessageSize, events_.size() - done);
    const ssize_t sent = ::send(channel_, events_.data() + done, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS) break;
      return false;
    }
    done += size;
  }
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(done));
  return true;
}

std::optional<Clock::time_point> ProbeService::NextWake(Clock::time_point now) const {
  // Waiting for a link: the kernel's news of it wakes the helper.
  if (waitingForLink_) return std::nullopt;
  std::optional<Clock::time_point> wake;
  const auto earliest = [&wake](Clock::time_point at) { wake = wake ? std::min(*wake, at) : at; };
  if (!echoes_.empty()) earliest(std::max(resumeAt_, echoPace_.NextSlot(now)));
  if (!arps_.empty()) earliest(arpPace_.NextSlot(now));
  if (wake && *wake < now) wake = now;
  return wake;
}

}  // namespace vantrel::helper
