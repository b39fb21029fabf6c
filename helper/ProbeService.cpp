#include "helper/ProbeService.h"

#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/ByteOrder.h"
#include "net/access/SendOutcome.h"
#include "net/link/ArpPacket.h"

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
// Pause after the kernel pushes back (full buffers, full neighbour table).
constexpr auto kBackOff = std::chrono::microseconds(500);

bool Has(std::uint32_t attempts, int attempt) { return (attempts >> attempt) & 1u; }

// One second divided by `perSecond`, rounded up so that the pace never exceeds it.
Clock::duration IntervalOf(int perSecond) {
  const Clock::rep second = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
  const Clock::rep count = std::max(1, perSecond);
  return Clock::duration((second + count - 1) / count);
}

int AttemptsUpTo(std::uint32_t attempts) {
  int count = 0;
  while (attempts >> count) ++count;
  return count;
}

}  // namespace

PaceLimit::PaceLimit(int perSecond, Clock::time_point start)
    : interval_(IntervalOf(perSecond)),
      burst_(std::max(interval_, Clock::duration(std::chrono::milliseconds(2)))),
      paced_(start) {}

bool PaceLimit::Take(Clock::time_point now) {
  if (paced_ > now + burst_) return false;
  paced_ = std::max(paced_, now) + interval_;
  return true;
}

Clock::time_point PaceLimit::NextAllowed(Clock::time_point now) const { return std::max(now, paced_ - burst_); }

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

ProbeService::ProbeService(int channel, IcmpSocket icmp, UniqueFd packet, std::vector<OnLinkNet> nets, EchoKey key,
                           std::optional<AddressEvents> addressEvents,
                           std::function<std::vector<OnLinkNet>()> readNets)
    : channel_(channel),
      icmp_(std::move(icmp)),
      packet_(packet.Valid() ? std::optional(ArpSocket::Adopt(std::move(packet))) : std::nullopt),
      nets_(std::move(nets)),
      addressEvents_(std::move(addressEvents)),
      readNets_(std::move(readNets)),
      key_(key),
      echoPace_(kHelperEchoRate, Clock::now()),
      arpPace_(kHelperArpRate, Clock::now()),
      resumeAt_(Clock::now()),
      sent_(kMostRemembered),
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
        {icmp_.Descriptor(), POLLIN, 0},  // POLLERR always comes
        {packet_ ? packet_->Descriptor() : -1, POLLIN, 0},  // -1: none, ignored
        {addressEvents_ ? addressEvents_->Descriptor() : -1, POLLIN, 0},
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
  }
}

bool ProbeService::HasRoom() const {
  return echoes_.size() + kMostRecordsPerMessage <= kMostWaiting &&
         arps_.size() + kMostRecordsPerMessage <= kMostWaiting;
}

std::optional<int> ProbeService::ReadRequests() {
  while (HasRoom()) {
    std::array<std::uint8_t, kMostHelperMessageSize> buffer;
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;  // no room for control messages: descriptors sent here are closed
    const ssize_t length = ::recvmsg(channel_, &message, MSG_DONTWAIT);
    if (length == 0) return 0;  // the channel closed
    if (length < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
      return 0;
    }
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) return kHelperMisused;
    const auto requests = ReadProbeRequests(std::span(buffer.data(), static_cast<std::size_t>(length)));
    if (!requests) return kHelperMisused;
    for (const ProbeRequest& request : *requests) Take(request);
  }
  return std::nullopt;
}

void ProbeService::Take(const ProbeRequest& request) {
  const bool echo = request.kind == ProbeKind::Echo;
  if (NeverProbed(request.address)) {
    Emit(echo ? ProbeEventKind::EchoRefused : ProbeEventKind::ArpRefused, request.address, request.attempt);
    return;
  }
  (echo ? echoes_ : arps_).push_back(request);
}

void ProbeService::FollowLinks() {
  if (!addressEvents_ || !addressEvents_->Drain()) return;
  if (readNets_) nets_ = readNets_();
  waitingForLink_ = false;
}

const OnLinkNet* ProbeService::NetOf(int interfaceIndex, Ipv4Address from) const {
  for (const OnLinkNet& net : nets_) {
    if (net.interfaceIndex == interfaceIndex && net.address == from) return &net;
  }
  return nullptr;
}

void ProbeService::SendDue(Clock::time_point now) {
  if (now < resumeAt_ || waitingForLink_) return;
  while (!echoes_.empty() && echoPace_.Take(now)) {
    SendEcho(echoes_.front());
    // pushed back: the same echo goes first after the pause, or once its link is back
    if (now < resumeAt_ || waitingForLink_) return;
    echoes_.pop_front();
  }
  while (!arps_.empty()) {
    const ProbeRequest request = arps_.front();
    const auto net = NetHolding(nets_, request.address);
    if (!net || !packet_) {
      Emit(ProbeEventKind::ArpRefused, request.address, 0);
    } else {
      if (!net->running) {
        // The link is down: the request waits for it, as the caller does.
        waitingForLink_ = addressEvents_.has_value();
        if (waitingForLink_) return;
        Emit(ProbeEventKind::ArpRefused, request.address, 0);
        arps_.pop_front();
        continue;
      }
      if (!arpPace_.Take(now)) break;
      SendArp(request, *net);
      if (now < resumeAt_) return;  // pushed back: the same request goes first after the pause
    }
    arps_.pop_front();
  }
}

void ProbeService::SendEcho(const ProbeRequest& request) {
  // The raw socket's identifier either way: its replies come back to that socket.
  const EchoPacket packet = key_.Request(icmp_.Identifier(), request.address, request.attempt);
  const auto framed = SendFramed(request.address, packet);
  switch (framed ? *framed : icmp_.Send(request.address, packet)) {
    case SendOutcome::Sent:
      sent_.Enter(request.address) |= 1u << request.attempt;
      break;
    case SendOutcome::Busy:
      resumeAt_ = Clock::now() + kBackOff;
      break;
    case SendOutcome::Refused:
      Emit(ProbeEventKind::EchoRefused, request.address, request.attempt);
      break;
  }
}

std::optional<SendOutcome> ProbeService::SendFramed(Ipv4Address address, const EchoPacket& echo) {
  const ArpAsked* asked = asked_.Find(address);
  if (!packet_ || asked == nullptr || !asked->mac) return std::nullopt;
  // Our address on that link as it is now: gone, the kernel's IP path sends the echo (from an
  // address that is ours), or refuses it; down, the echo waits for the link.
  const OnLinkNet* net = NetOf(asked->interfaceIndex, asked->from);
  if (net == nullptr) return std::nullopt;
  if (!net->running && addressEvents_) {
    waitingForLink_ = true;
    return SendOutcome::Busy;
  }
  const EchoDatagram datagram = BuildEchoDatagram(asked->from, address, identifications_.Next(), echo);
  const SendOutcome outcome = packet_->SendIpv4(datagram, *asked->mac, asked->interfaceIndex);
  if (outcome == SendOutcome::Refused) return std::nullopt;
  return outcome;
}

void ProbeService::SendArp(const ProbeRequest& request, const OnLinkNet& net) {
  const ArpPacket packet = BuildArpRequest(net.mac, net.address, request.address);
  switch (packet_->Send(packet, net.interfaceIndex)) {
    case SendOutcome::Sent:
      asked_.Enter(request.address) = ArpAsked{net.interfaceIndex, net.address, std::nullopt};
      break;
    case SendOutcome::Busy:  // full buffers, or a link that just went down: the same request again
      resumeAt_ = Clock::now() + kBackOff;
      break;
    case SendOutcome::Refused:  // best effort: an ARP request that cannot go is the echo's to decide
      Emit(ProbeEventKind::ArpRefused, request.address, 0);
      break;
  }
}

void ProbeService::ReadIcmp(short events) {
  if (events & POLLIN) {
    for (const EchoReply& reply : icmp_.ReceiveReplies(kReceivesPerTurn)) {
      const std::uint32_t* attempts = sent_.Find(reply.source);
      if (attempts == nullptr) continue;
      const auto attempt = key_.AttemptAnswered(reply, icmp_.Identifier(), AttemptsUpTo(*attempts));
      if (attempt && Has(*attempts, *attempt)) Emit(ProbeEventKind::EchoAnswered, reply.source, *attempt);
    }
  }
  if (events & POLLERR) {
    for (const QuotedEcho& error : icmp_.ReceiveErrors(kReceivesPerTurn)) {
      const std::uint32_t* attempts = sent_.Find(error.destination);
      if (attempts == nullptr) continue;
      const auto attempt = key_.AttemptQuoted(error, icmp_.Identifier(), AttemptsUpTo(*attempts));
      if (attempt && Has(*attempts, *attempt)) Emit(ProbeEventKind::EchoErrorQuoted, error.destination, *attempt);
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
      asked_.Enter(reply->sender).mac = reply->mac;  // there already: Enter only finds it
      Emit(ProbeEventKind::ArpAnswered, reply->sender, 0);
    }
  }
}

void ProbeService::Emit(ProbeEventKind kind, Ipv4Address address, int attempt) {
  if (events_.size() >= kMostPendingEventBytes) return;
  const HelperRecord record = WriteProbeEvent({kind, address, attempt});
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
  if (!echoes_.empty()) earliest(std::max(resumeAt_, echoPace_.NextAllowed(now)));
  if (!arps_.empty()) earliest(arpPace_.NextAllowed(now));
  if (wake && *wake < now) wake = now;
  return wake;
}

}  // namespace vantrel::helper
