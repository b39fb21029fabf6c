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

class RawSockets {
 public:
  enum class Kind { Direct, Held, Helper };

  static const RawSockets& Direct();
  static std::shared_ptr<const RawSockets> HoldNow();
  static std::shared_ptr<const RawSockets> ThroughHelper(std::filesystem::path helper);

  // Made only by the functions above (the key is theirs alone).
  class Key {
    friend class RawSockets;
    Key() = default;
  };
  RawSockets(Key, Kind kind, UniqueFd icmp, int icmpError, UniqueFd packet, int packetError,
             std::filesystem::path helper);
  RawSockets(const RawSockets&) = delete;
  RawSockets& operator=(const RawSockets&) = delete;

  Kind GetKind() const { return kind_; }
  // A raw ICMP socket, non-blocking and close-on-exec; invalid, with `error` set to the reason
  // (an errno), when there is none (always through the helper, which hands out none).
  UniqueFd OpenIcmp(int& error) const;
  // A packet socket (AF_PACKET, SOCK_DGRAM) not yet bound to a protocol or an interface,
  // non-blocking and close-on-exec; invalid, with `error` set, when there is none (always
  // through the helper).
  UniqueFd OpenPacket(int& error) const;
  // Helper only: starts vantrel-icmp-helper for one part of a sweep. nullopt, with `error` set
  // (an errno: the helper's own when it could not open its raw ICMP socket), when it cannot be
  // started or cannot probe.
  std::optional<HelperProcess> StartHelper(int& error) const;

  // For the message when no ICMP socket opens: what was tried ("raw ICMP socket", or the helper
  // with its path) and how to allow it.
  std::string Attempt() const;
  std::string HowToAllow() const;

 private:
  Kind kind_;
  UniqueFd icmp_;  // Held: the sockets handed out as duplicates
  UniqueFd packet_;
  int icmpError_;  // Held: why a socket could not be opened, or 0
  int packetError_;
  std::filesystem::path helper_;  // Helper
};

}  // namespace vantrel
