/*
 * Puts probes on the wire and turns what comes back into ProbeEvents, over three routes: an ICMP
 * socket, a packet socket and the channel to a helper process. The first two send within the call
 * and match replies themselves, one by key, the other by its map of asked addresses. The third
 * gathers requests in a batch that leaves on Flush, and translates the events it reads. Framed
 * echoes tie the first two together: they need a MAC kept from an earlier SendArp and Receive on
 * the packet route.
 */
#include "net/echo/ProbeTransport.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "net/seams/Prober.h"

namespace vantrel {
namespace {

// Callers rely on this not returning: Receive goes on to use a length or a parsed message that is
// only valid once the failure case has left by the throw.
[[noreturn]] void HelperFailed(const std::string& what) {
  throw IcmpUnavailable(std::string(kIcmpHelperName) + " stopped while probing: " + what);
}

}  // namespace

IcmpTransport::IcmpTransport(IcmpSocket socket, int attempts, ArpTransport* frames)
    : socket_(std::move(socket)), attempts_(attempts), key_(EchoKey::Draw()), frames_(frames) {}

SendOutcome IcmpTransport::SendEcho(Ipv4Address address, int attempt) {
  // The socket's identifier either way: its replies come back to the socket.
  const EchoPacket packet = key_.Request(socket_.Identifier(), address, attempt);
  // Only a missing MAC or a refusal falls through to the socket. Busy goes back to the caller like
  // Sent, so one call never sends the echo both ways.
  if (frames_) {
    // A frame the link refuses outright still has the kernel's way.
    if (const auto outcome = frames_->SendFramed(address, packet); outcome && *outcome != SendOutcome::Refused)
      return *outcome;
  }
  return socket_.Send(address, packet);
}

std::vector<ProbeEvent> IcmpTransport::Receive(short events, std::size_t limit) {
  std::vector<ProbeEvent> found;
  // Each read gets the full limit, so a call with both bits set can return more than `limit`
  // events.
  if (events & POLLIN) {
    for (const EchoReply& reply : socket_.ReceiveReplies(limit)) {
      if (const auto attempt = key_.AttemptAnswered(reply, socket_.Identifier(), attempts_))
        found.push_back({ProbeEventKind::EchoAnswered, reply.source, *attempt});
    }
  }
  if (events & POLLERR) {
    for (const QuotedEcho& error : socket_.ReceiveErrors(limit)) {
      // The event names the quoted destination, the address that was probed, since an ICMP error
      // often comes from a router on the way.
      if (const auto attempt = key_.AttemptQuoted(error, socket_.Identifier(), attempts_))
        found.push_back({ProbeEventKind::EchoErrorQuoted, error.destination, *attempt});
    }
  }
  return found;
}

SendOutcome ArpTransport::SendArp(Ipv4Address address) {
  // Asking again leaves an existing entry alone, so a MAC already kept survives a repeated
  // request.
  asked_.try_emplace(address.Value());
  return socket_.Ask(link_, address);
}

std::optional<SendOutcome> ArpTransport::SendFramed(Ipv4Address address, const EchoPacket& echo) {
  const auto found = asked_.find(address.Value());
  if (found == asked_.end() || !found->second.kept) return std::nullopt;
  return socket_.SendEchoFrame(link_.address, address, echo, *found->second.kept, link_.interfaceIndex);
}

std::vector<ProbeEvent> ArpTransport::Receive(short events, std::size_t limit) {
  std::vector<ProbeEvent> found;
  if (!(events & POLLIN)) return found;
  for (const ArpReply& reply : socket_.ReceiveReplies(link_.address, limit)) {
    const auto asked = asked_.find(reply.sender.Value());
    if (asked == asked_.end()) continue;
    if (const auto take = TakeArpAnswer(asked->second, reply.mac, link_.mac))
      found.push_back({ProbeEventFor(*take), reply.sender, 0, reply.mac});
  }
  return found;
}

namespace {

// The helper's events, as the engine names them.
ProbeEventKind FromHelper(HelperEventKind kind) {
  switch (kind) {
    case HelperEventKind::EchoAnswered:
      return ProbeEventKind::EchoAnswered;
    case HelperEventKind::EchoErrorQuoted:
      return ProbeEventKind::EchoErrorQuoted;
    case HelperEventKind::EchoRefused:
      return ProbeEventKind::EchoRefused;
    case HelperEventKind::ArpAnswered:
      return ProbeEventKind::ArpAnswered;
    case HelperEventKind::ArpRefused:
      return ProbeEventKind::ArpRefused;
    case HelperEventKind::ArpConflict:
      return ProbeEventKind::ArpConflict;
    case HelperEventKind::ArpUnusable:
      return ProbeEventKind::ArpUnusable;
  }
  return ProbeEventKind::EchoRefused;  // never: the reader takes no other kind
}

ProbeEvent FromHelper(const HelperEvent& event) {
  return {FromHelper(event.kind), event.address, event.attempt, event.mac};
}

}  // namespace

SendOutcome HelperTransport::SendEcho(Ipv4Address address, int attempt) {
  return Take({HelperRequestKind::Echo, address, attempt});
}

SendOutcome HelperTransport::SendArp(Ipv4Address address) {
  if (!helper_.Arp()) return SendOutcome::Refused;
  return Take({HelperRequestKind::Arp, address, 0});
}

SendOutcome HelperTransport::Take(const HelperRequest& request) {
  // A full batch must leave before another request is taken. When it cannot, this request is not
  // queued, and Busy tells the caller to offer it again.
  if (batch_.size() >= kMostHelperMessageSize && !Flush()) return SendOutcome::Busy;
  const HelperRecord record = WriteHelperRequest(request);
  batch_.insert(batch_.end(), record.begin(), record.end());
  return SendOutcome::Sent;
}

bool HelperTransport::Flush() {
  if (batch_.empty()) return true;
  // MSG_NOSIGNAL turns a closed channel into an error return instead of a SIGPIPE that would end
  // the process.
  const ssize_t sent = ::send(helper_.Channel(), batch_.data(), batch_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) {
    // The batch is kept on these errors, so the next Flush sends it along with whatever was added
    // since.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR) return false;
    HelperFailed(std::strerror(errno));
  }
  batch_.clear();
  return true;
}

std::vector<ProbeEvent> HelperTransport::Receive(short events, std::size_t limit) {
  std::vector<ProbeEvent> found;
  if (!(events & (POLLIN | POLLHUP | POLLERR))) return found;
  // The limit is checked between messages and each message is taken whole: with a limit of 100 and
  // 90 events found, a message of 30 makes 120.
  while (found.size() < limit) {
    std::array<std::uint8_t, kMostHelperMessageSize> message;
    const ssize_t length = ::recv(helper_.Channel(), message.data(), message.size(), MSG_DONTWAIT);
    if (length == 0) HelperFailed("the channel closed");
    if (length < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      HelperFailed(std::strerror(errno));
    }
    const auto read = ReadHelperEvents(std::span(message.data(), static_cast<std::size_t>(length)));
    if (!read) HelperFailed("a message outside the protocol");
    for (const HelperEvent& event : *read) found.push_back(FromHelper(event));
  }
  return found;
}

}  // namespace vantrel
