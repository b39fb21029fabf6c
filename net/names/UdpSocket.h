// A non-blocking IPv4 UDP socket for queries that the program matches to their answers itself
// (NetBIOS node status, multicast DNS), and for the responders the tests set up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/Ipv4Address.h"
#include "base/UniqueFd.h"

namespace vantrel {

struct Datagram {
  Ipv4Address from;
  std::uint16_t fromPort = 0;
  std::vector<std::uint8_t> bytes;
};

class UdpSocket {
 public:
  enum class SendOutcome {
    Sent,
    Busy,    // the kernel's buffers are full for now: try again shortly
    Failed,  // the kernel will not send there (no route, not permitted, ...)
  };

  // Whether the socket hears of the ICMP errors its datagrams bring back (ReceiveRefusal).
  enum class Refusals { Ignored, Reported };

  // Binds to `address`:`port` (port 0: any free port). Throws std::system_error when the socket
  // cannot be opened or bound.
  explicit UdpSocket(Ipv4Address address = Ipv4Address(), std::uint16_t port = 0,
                     Refusals refusals = Refusals::Ignored);

  int Descriptor() const { return fd_.Get(); }
  std::uint16_t LocalPort() const;

  SendOutcome SendTo(Ipv4Address address, std::uint16_t port, std::span<const std::uint8_t> bytes) const;

  struct Outgoing {
    Ipv4Address to;
    std::uint16_t port = 0;
    std::span<const std::uint8_t> bytes;
  };
  struct BatchOutcome {
    std::size_t sent = 0;                     // the first `sent` datagrams left, in order
    SendOutcome stopped = SendOutcome::Sent;  // why the next one did not (Sent: all left)
  };
  // Sends the datagrams in order, many to a system call (sendmmsg), until one cannot leave.
  BatchOutcome SendMany(std::span<const Outgoing> datagrams) const;
  // The next datagram waiting, or nullopt when none is.
  std::optional<Datagram> Receive() const;

  // A datagram of ours that came back refused (an ICMP "destination unreachable": nothing listens
  // on that port, or the host or network cannot be reached): where it went and the start of it
  // as the error quoted it.
  struct Refusal {
    Ipv4Address to;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> bytes;
  };
  // The next refusal waiting, with Refusals::Reported; nullopt when none is. Polling the socket
  // shows POLLERR while one waits.
  std::optional<Refusal> ReceiveRefusal() const;

 private:
  UniqueFd fd_;
  Refusals refusals_;
};

}  // namespace vantrel
