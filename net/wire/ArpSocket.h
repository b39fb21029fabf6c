// A packet socket for ARP on one Ethernet interface (needs CAP_NET_RAW), owned for one sweep.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/UniqueFd.h"
#include "net/wire/ArpPacket.h"
#include "net/wire/EchoDatagram.h"
#include "net/wire/EchoPacket.h"
#include "net/wire/InterfaceList.h"
#include "net/wire/SendOutcome.h"

namespace vantrel {

class ArpSocket {
 public:
  // A packet socket (AF_PACKET, SOCK_DGRAM) bound to ARP on the link of `interfaceIndex`, with
  // room for bursts of replies; nullopt when it cannot be bound.
  static std::optional<ArpSocket> Bind(UniqueFd fd, int interfaceIndex);
  // A packet socket (AF_PACKET, SOCK_DGRAM) opened and set up elsewhere, bound to no interface:
  // vantrel-icmp-helper's, which serves every link and names the interface with each send.
  static ArpSocket Adopt(UniqueFd fd) { return ArpSocket(std::move(fd), 0); }

  int Descriptor() const { return fd_.Get(); }
  // Broadcasts one ARP packet on the link the socket is bound to.
  SendOutcome Send(const ArpPacket& packet) { return Send(packet, interfaceIndex_); }
  // Broadcasts one ARP packet on the link of `interfaceIndex`.
  SendOutcome Send(const ArpPacket& packet, int interfaceIndex);
  // Sends one IPv4 datagram (header included) in an Ethernet frame straight to `to`, on the link
  // the socket is bound to or on `interfaceIndex`: no neighbour is resolved for it, and the
  // kernel's neighbour table is left as it is.
  SendOutcome SendIpv4(std::span<const std::uint8_t> datagram, const MacAddress& to) {
    return SendIpv4(datagram, to, interfaceIndex_);
  }
  SendOutcome SendIpv4(std::span<const std::uint8_t> datagram, const MacAddress& to, int interfaceIndex);
  // What the sweep sends on a directly connected link, the same in this process and in the helper:
  // an ARP request for `target` from our address and MAC on `link`, broadcast on its interface;
  // and an echo to a neighbour that answered one, in an IPv4 datagram from our address `from`
  // (numbered by this socket) in a frame straight to its `mac`.
  SendOutcome Ask(const EthernetSubnet& link, Ipv4Address target) {
    return Send(BuildArpRequest(link.mac, link.address, target), link.interfaceIndex);
  }
  SendOutcome SendEchoFrame(Ipv4Address from, Ipv4Address to, const EchoPacket& echo, const MacAddress& mac,
                            int interfaceIndex) {
    return SendIpv4(BuildEchoDatagram(from, to, identifications_.Next(), echo), mac, interfaceIndex);
  }

  // The ARP replies to `ourAddress` waiting on the socket, at most `limit`.
  std::vector<ArpReply> ReceiveReplies(Ipv4Address ourAddress, std::size_t limit);

 private:
  ArpSocket(UniqueFd fd, int interfaceIndex) : fd_(std::move(fd)), interfaceIndex_(interfaceIndex) {}
  // The one send of this socket: `payload` in a frame of `etherType` to `to` on `interfaceIndex`.
  // A socket bound to ARP still sends other protocols: the address given here names the frame's.
  SendOutcome SendFrame(std::uint16_t etherType, std::span<const std::uint8_t> payload, const MacAddress& to,
                        int interfaceIndex);

  UniqueFd fd_;
  int interfaceIndex_ = 0;  // 0: bound to none
  Ipv4Identifications identifications_;
};

}  // namespace vantrel
