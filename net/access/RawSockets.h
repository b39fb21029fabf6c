// Where the privileged probes of a sweep come from. Echo requests go out on an unprivileged
// datagram ICMP socket wherever the system allows one (OpenIcmpSocket tries it first); only
// where it does not is a raw ICMP socket needed, and the on-link ARP speed-up always needs a
// packet socket. Both need CAP_NET_RAW, which no process of this program keeps while it works:
//   Direct         socket() when a sweep needs one, for a process that keeps its privileges
//                  (the tests).
//   HoldNow        a process started with CAP_NET_RAW (sudo vantrel-sweep) opens one raw ICMP
//                  socket and one packet socket at once, sets them up while it may, and then
//                  drops every capability; each sweep works on duplicates of them.
//   ThroughHelper  vantrel-icmp-helper, the only program ever given CAP_NET_RAW, keeps its raw
//                  sockets to itself: it sends the echoes and ARP requests it is asked for and
//                  hands back only what answers them (net/wire/IcmpHelperProtocol.h). No
//                  socket of it leaves the helper; StartHelper starts one for a part of a sweep.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/UniqueFd.h"
#include "net/wire/IcmpHelperProtocol.h"

namespace vantrel {

// The helper found speaks another version of the protocol than this program: an installed helper
// older or newer than the program run from a build folder, or a half-finished upgrade.
class HelperVersionMismatch : public std::runtime_error {
 public:
  HelperVersionMismatch(const std::filesystem::path& helper, int version);
};

// A running vantrel-icmp-helper, from the start message on: the program's end of its channel
// (non-blocking, close-on-exec). Going away closes the channel, which ends the helper, and waits
// for it.
class HelperProcess {
 public:
  HelperProcess(UniqueFd channel, int pid, HelperStart start);
  HelperProcess(HelperProcess&& other) noexcept;
  HelperProcess& operator=(HelperProcess&&) = delete;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess();

  int Channel() const { return channel_.Get(); }
  // Whether the helper can ask a directly connected link (it holds a packet socket).
  bool Arp() const { return start_.arp; }
  // Whether its echoes to neighbours leave as Ethernet frames (else each takes an entry of the
  // kernel's neighbour table).
  bool Frames() const { return start_.frames; }

 private:
  UniqueFd channel_;
  int pid_ = -1;
  HelperStart start_;
};

// A socket that needs CAP_NET_RAW (non-blocking, close-on-exec), or why there is none (an errno).
struct RawSocket {
  UniqueFd fd;
  int error = 0;
};

// A helper started for a sweep, or why there is none (an errno: the helper's own when it could not
// open its raw ICMP socket).
struct StartedHelper {
  std::optional<HelperProcess> process;
  int error = 0;
};

// One of the three sources above; the functions below make them.
class RawSockets {
 public:
  static const RawSockets& Direct();
  static std::shared_ptr<const RawSockets> HoldNow();
  static std::shared_ptr<const RawSockets> ThroughHelper(std::filesystem::path helper);

  virtual ~RawSockets() = default;

  // True when the probes that need the privilege go through vantrel-icmp-helper, which hands out
  // no socket (OpenIcmp and OpenPacket then give EPERM).
  virtual bool ThroughHelperProcess() const { return false; }
  // A raw ICMP socket.
  virtual RawSocket OpenIcmp() const = 0;
  // A packet socket (AF_PACKET, SOCK_DGRAM) not yet bound to a protocol or an interface.
  virtual RawSocket OpenPacket() const = 0;
  // Starts vantrel-icmp-helper for a sweep; EPERM where the helper is not the source.
  virtual StartedHelper StartHelper() const;

  // For the message when no ICMP socket opens: what was tried ("raw ICMP socket", or the helper
  // with its path) and how to allow it.
  virtual std::string Attempt() const;
  virtual std::string HowToAllow() const;
};

}  // namespace vantrel
