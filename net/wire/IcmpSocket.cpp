#include "net/wire/IcmpSocket.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <random>
#include <utility>

#include "net/wire/ErrorQueue.h"

namespace vantrel {
namespace {

// Room for bursts of replies (and, on a local link, for echoes waiting for their neighbour to be
// resolved): 4 MiB, about 4,000 packets. The kernel's defaults hold about 250.
constexpr int kBufferBytes = 4 * 1024 * 1024;
// IPv4 header (at most 60 bytes) and our 64-byte echo, with room to spare; longer packets are
// someone else's and arrive truncated.
constexpr std::size_t kPacketRoom = 192;
constexpr std::size_t kBatch = 64;
// A send that fails may have failed for an error the network reported about an earlier echo;
// this many more tries, each with that error cleared just before, tell such a failure from the
// kernel's refusal of the address itself.
constexpr int kRefusalChecks = 3;

void SetOption(int fd, int level, int name, int value) {
  // Failures here leave the kernel's default in place; the echo still works without them.
  (void)::setsockopt(fd, level, name, &value, sizeof value);
}

void SetBuffer(int fd, int forced, int plain) {
  // A socket set up earlier by a privileged process (RawSockets::HoldNow) has its buffer already;
  // asking again without the privilege would shrink it to the system's limit.
  int current = 0;
  socklen_t size = sizeof current;
  if (::getsockopt(fd, SOL_SOCKET, plain, &current, &size) == 0 && current >= kBufferBytes) return;
  // The forced form passes the system's limit but needs CAP_NET_ADMIN.
  if (::setsockopt(fd, SOL_SOCKET, forced, &kBufferBytes, sizeof kBufferBytes) != 0)
    SetOption(fd, SOL_SOCKET, plain, kBufferBytes);
}

sockaddr_in ToSockaddr(Ipv4Address address) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(address.Value());
  return target;
}

// A datagram socket's identifier is its port, which the kernel chooses when the socket is bound
// and writes into every request; 0 when it cannot be had (no reply then matches).
std::uint16_t BindDatagram(int fd) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t size = sizeof local;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
    return 0;
  return ntohs(local.sin_port);
}

// On a raw socket a fresh random identifier for each socket keeps late replies to an earlier
// sweep out.
std::uint16_t RandomIdentifier() {
  std::random_device device;
  return static_cast<std::uint16_t>(device() & 0xFFFF);
}

}  // namespace

std::optional<IcmpSocket> IcmpSocket::OpenDatagram(int& error) {
  UniqueFd datagram(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (!datagram) {
    error = errno;
    return std::nullopt;
  }
  error = 0;
  const std::uint16_t identifier = BindDatagram(datagram.Get());
  IcmpSocket socket(std::move(datagram), Kind::Datagram, identifier);
  socket.Configure();
  return socket;
}

IcmpSocket IcmpSocket::Raw(UniqueFd fd) { return Raw(std::move(fd), RandomIdentifier()); }

IcmpSocket IcmpSocket::Raw(UniqueFd fd, std::uint16_t identifier) {
  IcmpSocket socket(std::move(fd), Kind::Raw, identifier);
  socket.Configure();
  return socket;
}

void IcmpSocket::Configure() {
  const int fd = fd_.Get();
  SetOption(fd, IPPROTO_IP, IP_TTL, kEchoTimeToLive);
  SetOption(fd, IPPROTO_IP, IP_TOS, kEchoTypeOfService);
  SetOption(fd, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DO);
  // Without it the kernel hides both the network's errors and a full neighbour table (the echo
  // is dropped while sendto() reports success).
  SetOption(fd, IPPROTO_IP, IP_RECVERR, 1);
  SetBuffer(fd, SO_RCVBUFFORCE, SO_RCVBUF);
  SetBuffer(fd, SO_SNDBUFFORCE, SO_SNDBUF);
  if (kind_ == Kind::Raw) {
    // A raw socket sees every ICMP packet of the host, our own requests on loopback included;
    // let the kernel drop all but echo replies.
    icmp_filter filter{};
    filter.data = ~(1u << ICMP_ECHOREPLY);
    (void)::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  }
}

SendOutcome IcmpSocket::Send(Ipv4Address address, std::span<const std::uint8_t> packet) {
  // With IP_RECVERR every ICMP error that reaches the socket also becomes its pending error, and
  // the next send, to whatever address, fails with it (and clears it). Such errors can arrive in
  // a flood, forged ones included: each further try clears the pending error just before it, and
  // where even that is not enough the routing table, not the socket, says whether the address
  // itself is refused.
  int error = SendOnce(address, packet);
  for (int check = 0; ClassifySendError(error) == SendOutcome::Refused && check < kRefusalChecks; ++check) {
    ClearPendingError();
    error = SendOnce(address, packet);
  }
  if (ClassifySendError(error) == SendOutcome::Refused && MayBeLeftByIcmpError(error) && RouteExists(address))
    return SendOutcome::Busy;  // errors arrive faster than the sends: try again after a pause
  return ClassifySendError(error);
}

int IcmpSocket::SendOnce(Ipv4Address address, std::span<const std::uint8_t> packet) {
  const sockaddr_in target = ToSockaddr(address);
  const ssize_t sent = ::sendto(fd_.Get(), packet.data(), packet.size(), MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&target), sizeof target);
  return sent < 0 ? errno : 0;
}

void IcmpSocket::ClearPendingError() {
  int pending = 0;
  socklen_t size = sizeof pending;
  (void)::getsockopt(fd_.Get(), SOL_SOCKET, SO_ERROR, &pending, &size);
}

std::vector<EchoReply> IcmpSocket::ReceiveReplies(std::size_t limit) {
  std::vector<EchoReply> replies;
  std::array<std::array<std::uint8_t, kPacketRoom>, kBatch> buffers;
  std::array<sockaddr_in, kBatch> senders;
  std::array<iovec, kBatch> vectors;
  std::array<mmsghdr, kBatch> messages;
  const bool withIpHeader = kind_ == Kind::Raw;
  bool errorSkipped = false;
  while (replies.size() < limit) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      vectors[i] = iovec{buffers[i].data(), buffers[i].size()};
      messages[i] = mmsghdr{};
      messages[i].msg_hdr.msg_name = &senders[i];
      messages[i].msg_hdr.msg_namelen = sizeof senders[i];
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int count = ::recvmmsg(fd_.Get(), messages.data(), kBatch, MSG_DONTWAIT, nullptr);
    // EAGAIN ends the batch; a pending network error (reported through the error queue too) is
    // consumed by the call and simply skipped.
    if (count <= 0) {
      const bool pendingError = count < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
      if (pendingError && !errorSkipped) {
        errorSkipped = true;
        continue;
      }
      break;
    }
    for (int i = 0; i < count; ++i) {
      const auto& header = messages[i].msg_hdr;
      if (header.msg_flags & MSG_TRUNC) continue;
      const Ipv4Address sender(ntohl(senders[i].sin_addr.s_addr));
      const std::span<const std::uint8_t> bytes(buffers[i].data(), messages[i].msg_len);
      if (auto reply = ParseEchoReply(bytes, withIpHeader, sender)) replies.push_back(*reply);
    }
    if (static_cast<std::size_t>(count) < kBatch) break;
  }
  return replies;
}

std::uint32_t IcmpSocket::ReceiveDrops() const {
  std::array<std::uint32_t, SK_MEMINFO_VARS> memory{};
  socklen_t size = sizeof memory;
  if (::getsockopt(fd_.Get(), SOL_SOCKET, SO_MEMINFO, memory.data(), &size) != 0 || size <= SK_MEMINFO_DROPS * 4)
    return 0;
  return memory[SK_MEMINFO_DROPS];
}

std::vector<QuotedEcho> IcmpSocket::ReceiveErrors(std::size_t limit) {
  std::vector<QuotedEcho> errors;
  for (std::size_t taken = 0; taken < limit; ++taken) {
    std::array<std::uint8_t, kPacketRoom> quoted;
    const auto entry = ReadErrorQueue(fd_.Get(), quoted);
    if (!entry) break;
    // Only errors that quote our echo say which echo they are about; local errors do not.
    if (!entry->icmp) continue;
    const std::span<const std::uint8_t> bytes(quoted.data(), entry->icmp->quotedLength);
    if (auto echo = ParseQuotedEcho(bytes, entry->icmp->destination)) errors.push_back(*echo);
  }
  // Reading the queue clears the socket's pending error; clear it anyway so that it cannot fail
  // the next send of an unrelated address.
  ClearPendingError();
  return errors;
}

}  // namespace vantrel
