#include "net/names/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "net/wire/ErrorQueue.h"

namespace vantrel {
namespace {

// Room for the answers of a whole sweep's hosts arriving at once (a few hundred bytes each).
constexpr int kBufferBytes = 4 * 1024 * 1024;
// Larger than any answer we read; anything longer is cut and then fails to parse.
constexpr std::size_t kLargestDatagram = 4096;

sockaddr_in SocketAddress(Ipv4Address address, std::uint16_t port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(port);
  socketAddress.sin_addr.s_addr = htonl(address.Value());
  return socketAddress;
}

// Privileged processes may go beyond net.core.rmem_max / wmem_max; others get what is allowed.
void RaiseBuffer(int fd, int option, int forcedOption) {
  if (::setsockopt(fd, SOL_SOCKET, forcedOption, &kBufferBytes, sizeof kBufferBytes) != 0)
    ::setsockopt(fd, SOL_SOCKET, option, &kBufferBytes, sizeof kBufferBytes);
}

UdpSocket::SendOutcome OutcomeOf(int error) {
  switch (error) {
    case EAGAIN:
    case ENOBUFS:
    case ENOMEM:
    case EINTR:
      return UdpSocket::SendOutcome::Busy;
    default:
      return UdpSocket::SendOutcome::Failed;
  }
}

// With refusals reported, the kernel also keeps the latest ICMP error as the socket's pending
// error, and the next send, to any address, fails with it once (MayBeLeftByIcmpError). A send is
// tried this often; one that still fails so is refused for itself only when its destination has
// no route.
constexpr int kSendTries = 4;

// Datagrams handed to one sendmmsg call at most.
constexpr std::size_t kDatagramsPerCall = 64;

}  // namespace

UdpSocket::UdpSocket(Ipv4Address address, std::uint16_t port, Refusals refusals)
    : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)), refusals_(refusals) {
  if (!fd_) throw std::system_error(errno, std::generic_category(), "cannot open a UDP socket");
  const int on = 1;
  if (refusals == Refusals::Reported && ::setsockopt(fd_.Get(), IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot ask a UDP socket for its ICMP errors");
  RaiseBuffer(fd_.Get(), SO_RCVBUF, SO_RCVBUFFORCE);
  RaiseBuffer(fd_.Get(), SO_SNDBUF, SO_SNDBUFFORCE);
  const sockaddr_in local = SocketAddress(address, port);
  if (::bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    throw std::system_error(errno, std::generic_category(),
                            "cannot bind a UDP socket to " + address.ToString() + ":" + std::to_string(port));
}

std::uint16_t UdpSocket::LocalPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

UdpSocket::SendOutcome UdpSocket::SendTo(Ipv4Address address, std::uint16_t port,
                                         std::span<const std::uint8_t> bytes) const {
  const sockaddr_in target = SocketAddress(address, port);
  if (::sendto(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
               sizeof target) >= 0)
    return SendOutcome::Sent;
  return OutcomeOf(errno);
}

UdpSocket::BatchOutcome UdpSocket::SendMany(std::span<const Outgoing> datagrams) const {
  BatchOutcome outcome;
  std::array<sockaddr_in, kDatagramsPerCall> targets{};
  std::array<iovec, kDatagramsPerCall> pieces{};
  std::array<mmsghdr, kDatagramsPerCall> messages{};
  while (outcome.sent < datagrams.size()) {
    const auto batch = datagrams.subspan(outcome.sent, std::min(kDatagramsPerCall, datagrams.size() - outcome.sent));
    for (std::size_t i = 0; i < batch.size(); ++i) {
      targets[i] = SocketAddress(batch[i].to, batch[i].port);
      // sendmsg does not write through the pointer; the header just is not const-qualified.
      pieces[i] = {const_cast<std::uint8_t*>(batch[i].bytes.data()), batch[i].bytes.size()};
      messages[i] = {};
      messages[i].msg_hdr.msg_name = &targets[i];
      messages[i].msg_hdr.msg_namelen = sizeof targets[i];
      messages[i].msg_hdr.msg_iov = &pieces[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    int sent = ::sendmmsg(fd_.Get(), messages.data(), static_cast<unsigned int>(batch.size()), MSG_NOSIGNAL);
    // A pending ICMP error fails the call once and is gone; the datagram is sent again.
    for (int tries = 1;
         sent < 0 && refusals_ == Refusals::Reported && MayBeLeftByIcmpError(errno) && tries < kSendTries; ++tries)
      sent = ::sendmmsg(fd_.Get(), messages.data(), static_cast<unsigned int>(batch.size()), MSG_NOSIGNAL);
    // A failure on the first datagram of a call is reported; one on a later datagram ends the
    // call early and is reported by the next call, which starts with it.
    if (sent <= 0) {
      const int error = errno;
      outcome.stopped = sent < 0 ? OutcomeOf(error) : SendOutcome::Busy;
      // Errors arriving faster than the tries: the datagram goes after a pause.
      if (sent < 0 && refusals_ == Refusals::Reported && MayBeLeftByIcmpError(error) && RouteExists(batch.front().to))
        outcome.stopped = SendOutcome::Busy;
      return outcome;
    }
    outcome.sent += static_cast<std::size_t>(sent);
  }
  return outcome;
}

std::optional<Datagram> UdpSocket::Receive() const {
  std::array<std::uint8_t, kLargestDatagram> buffer;
  // Errors that an earlier send left on the socket are reported once each and skipped here;
  // answers are what count.
  for (int attempt = 0; attempt < 16; ++attempt) {
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t size =
        ::recvfrom(fd_.Get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (size >= 0) {
      if (sender.sin_family != AF_INET) continue;
      return Datagram{Ipv4Address(ntohl(sender.sin_addr.s_addr)), ntohs(sender.sin_port),
                      std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size)};
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<UdpSocket::Refusal> UdpSocket::ReceiveRefusal() const {
  if (refusals_ != Refusals::Reported) return std::nullopt;
  std::array<std::uint8_t, kLargestDatagram> quoted;
  // Errors of other kinds (a local one, an ICMP message that is no refusal) are read and skipped.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto entry = ReadErrorQueue(fd_.Get(), quoted);
    if (!entry) return std::nullopt;  // none waiting
    if (!entry->icmp || entry->icmp->type != ICMP_DEST_UNREACH) continue;
    return Refusal{entry->icmp->destination, entry->icmp->port,
                   std::vector<std::uint8_t>(quoted.begin(), quoted.begin() + entry->icmp->quotedLength)};
  }
  return std::nullopt;
}

}  // namespace vantrel
