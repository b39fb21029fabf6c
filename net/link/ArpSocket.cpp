#include "net/link/ArpSocket.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

namespace vantrel {
namespace {

constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;  // bursts of replies from a busy link

}  // namespace

std::optional<ArpSocket> ArpSocket::Open(int interfaceIndex, const RawSockets& raw) {
  int error = 0;
  UniqueFd fd = raw.OpenPacket(error);
  if (!fd.Valid()) return std::nullopt;
  // Binding sets the protocol too: from here on the socket receives ARP on this link only.
  sockaddr_ll local{};
  local.sll_family = AF_PACKET;
  local.sll_protocol = htons(ETH_P_ARP);
  local.sll_ifindex = interfaceIndex;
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

}  // namespace vantrel
