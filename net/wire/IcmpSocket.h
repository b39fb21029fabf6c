// One ICMP socket for echo requests, owned for the length of one sweep. An unprivileged ICMP
// datagram socket is tried first (allowed by net.ipv4.ping_group_range); a raw socket (root or
// CAP_NET_RAW) is the fallback. Raw sockets deliver the IP header and every ICMP packet reaching
// the host; datagram sockets deliver only the replies to their own identifier, without IP header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/UniqueFd.h"
#include "net/wire/EchoPacket.h"
#include "net/wire/SendOutcome.h"

namespace vantrel {

class IcmpSocket {
 public:
  enum class Kind { Datagram, Raw };

  // Every socket is set up the same way: non-blocking, TTL 128, TOS 7, don't-fragment, errors
  // from the network reported (IP_RECVERR), large buffers, and on raw sockets only echo replies
  // let in.
  //
  // An unprivileged datagram socket; nullopt, with `error` set (an errno), where the system allows
  // none.
  static std::optional<IcmpSocket> OpenDatagram(int& error);
  // A raw ICMP socket opened elsewhere (by a process with CAP_NET_RAW) whose echoes carry
  // `identifier`; without one, a fresh random identifier keeps late replies to an earlier sweep
  // out.
  static IcmpSocket Raw(UniqueFd fd, std::uint16_t identifier);
  static IcmpSocket Raw(UniqueFd fd);

  Kind GetKind() const { return kind_; }
  int Descriptor() const { return fd_.Get(); }
  // The identifier of every echo request on this socket: chosen at random for a raw socket, by
  // the kernel (the socket's port) for a datagram socket.
  std::uint16_t Identifier() const { return identifier_; }

  // Sends one echo request to `address`. Refused only when the kernel refuses the address itself,
  // never for an error the network reported about another echo.
  SendOutcome Send(Ipv4Address address, std::span<const std::uint8_t> packet);

  // Reads the echo replies waiting on the socket, at most `limit`, without blocking. Anything
  // that is not an echo reply is dropped here.
  std::vector<EchoReply> ReceiveReplies(std::size_t limit);
  // Reads the error queue: the echoes that the network or the kernel reported as undeliverable.
  std::vector<QuotedEcho> ReceiveErrors(std::size_t limit);
  // How many packets the kernel dropped so far because the socket's receive buffer was full.
  std::uint32_t ReceiveDrops() const;

 private:
  IcmpSocket(UniqueFd fd, Kind kind, std::uint16_t identifier)
      : fd_(std::move(fd)), kind_(kind), identifier_(identifier) {}
  void Configure();
  int SendOnce(Ipv4Address address, std::span<const std::uint8_t> packet);  // 0 or an errno
  void ClearPendingError();

  UniqueFd fd_;
  Kind kind_ = Kind::Datagram;
  std::uint16_t identifier_ = 0;
};

}  // namespace vantrel
