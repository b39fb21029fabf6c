#include "net/link/ArpSocket.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace vantrel {
namespace {

constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;  // bursts of replies from a busy link

sockaddr_ll LinkAddress(int interfaceIndex) {
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ARP);
  address.sll_ifindex = interfaceIndex;
  return address;
}

}  // namespace

std::optional<ArpSocket> ArpSocket::Open(int interfaceIndex, const RawSockets& raw) {
  int error = 0;
  UniqueFd fd = raw.OpenPacket(error);
  if (!fd.Valid()) return std::nullopt;
  // Binding sets the protocol too: from here on the socket receives ARP on this link only.
  const sockaddr_ll local = LinkAddress(interfaceIndex);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return std::nullopt;
  // A held socket (RawSockets::HoldNow) got its buffer while the process could force it; asking
  // again without the privilege would shrink it.
  int current = 0;
  socklen_t size = sizeof current;
  if (::getsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &current, &size) != 0 || current < kReceiveBufferBytes) {
    if (::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes, sizeof kReceiveBufferBytes) != 0)
      (void)::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  }
  return ArpSocket(std::move(fd), interfaceIndex);
}

SendOutcome ArpSocket::Send(const ArpPacket& packet) {
  sockaddr_ll target = LinkAddress(interfaceIndex_);
  target.sll_halen = 6;
  for (int i = 0; i < 6; ++i) target.sll_addr[i] = 0xFF;  // Ethernet broadcast
  const ssize_t sent = ::sendto(fd_.Get(), packet.data(), packet.size(), MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&target), sizeof target);
  return ClassifySendError(sent < 0 ? errno : 0);
}

std::vector<Ipv4Address> ArpSocket::ReceiveReplies(Ipv4Address ourAddress, std::size_t limit) {
  std::vector<Ipv4Address> senders;
  std::array<std::uint8_t, 128> buffer;
  for (std::size_t taken = 0; taken < limit; ++taken) {
    sockaddr_ll from{};
    socklen_t fromSize = sizeof from;
    const ssize_t length = ::recvfrom(fd_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (length < 0) break;
    if (from.sll_pkttype == PACKET_OUTGOING) continue;  // our own requests and the kernel's replies
    if (auto sender = ParseArpReply(std::span(buffer.data(), static_cast<std::size_t>(length)), ourAddress))
      senders.push_back(*sender);
  }
  return senders;
}

}  // namespace vantrel
