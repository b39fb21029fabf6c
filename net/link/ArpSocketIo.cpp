// The socket work of ArpSocket: sending and reading. Apart from opening, so that
// vantrel-icmp-helper builds with it and nothing more.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "net/link/ArpSocket.h"

namespace vantrel {

SendOutcome ArpSocket::Send(const ArpPacket& packet, int interfaceIndex) {
  sockaddr_ll target{};
  target.sll_family = AF_PACKET;
  target.sll_protocol = htons(ETH_P_ARP);
  target.sll_ifindex = interfaceIndex;
  target.sll_halen = 6;
  std::fill_n(target.sll_addr, 6, 0xFF);  // Ethernet broadcast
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
