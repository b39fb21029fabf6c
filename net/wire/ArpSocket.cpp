#include "net/wire/ArpSocket.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace vantrel {

namespace {

constexpr MacAddress kEthernetBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;  // bursts of replies from a busy link

}  // namespace

std::optional<ArpSocket> ArpSocket::Bind(UniqueFd fd, int interfaceIndex) {
  // Binding sets the protocol too: from here on the socket receives ARP on this link only.
  sockaddr_ll local{};
  local.sll_family = AF_PACKET;
  local.sll_protocol = htons(ETH_P_ARP);
  local.sll_ifindex = interfaceIndex;
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return std::nullopt;
  // A socket opened while the process could force its buffer (RawSockets::HoldNow) has it
  // already; asking again without the privilege would shrink it.
  int current = 0;
  socklen_t size = sizeof current;
  if (::getsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &current, &size) != 0 || current < kReceiveBufferBytes) {
    if (::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes, sizeof kReceiveBufferBytes) != 0)
      (void)::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  }
  return ArpSocket(std::move(fd), interfaceIndex);
}

SendOutcome ArpSocket::Send(const ArpPacket& packet, int interfaceIndex) {
  return SendFrame(ETH_P_ARP, packet, kEthernetBroadcast, interfaceIndex);
}

SendOutcome ArpSocket::SendIpv4(std::span<const std::uint8_t> datagram, const MacAddress& to, int interfaceIndex) {
  return SendFrame(ETH_P_IP, datagram, to, interfaceIndex);
}

SendOutcome ArpSocket::SendFrame(std::uint16_t etherType, std::span<const std::uint8_t> payload, const MacAddress& to,
                                 int interfaceIndex) {
  sockaddr_ll target{};
  target.sll_family = AF_PACKET;
  target.sll_protocol = htons(etherType);
  target.sll_ifindex = interfaceIndex;
  target.sll_halen = static_cast<unsigned char>(to.size());
  std::copy(to.begin(), to.end(), target.sll_addr);
  const ssize_t sent = ::sendto(fd_.Get(), payload.data(), payload.size(), MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&target), sizeof target);
  // A link that is down takes no frame now but may come back: whoever sends frames on it watches
  // the link (LinkWatch) and waits for it, or gives up.
  if (sent < 0 && errno == ENETDOWN) return SendOutcome::Busy;
  return ClassifySendError(sent < 0 ? errno : 0);
}

std::vector<ArpReply> ArpSocket::ReceiveReplies(Ipv4Address ourAddress, std::size_t limit) {
  std::vector<ArpReply> replies;
  std::array<std::uint8_t, 128> buffer;
  for (std::size_t taken = 0; taken < limit; ++taken) {
    sockaddr_ll from{};
    socklen_t fromSize = sizeof from;
    const ssize_t length = ::recvfrom(fd_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (length < 0) break;
    if (from.sll_pkttype == PACKET_OUTGOING) continue;  // our own requests and the kernel's replies
    if (auto reply = ParseArpReply(std::span(buffer.data(), static_cast<std::size_t>(length)), ourAddress))
      replies.push_back(*reply);
  }
  return replies;
}

}  // namespace vantrel
