// Where the probes of one part of a sweep go, and what comes back for them: the one seam between
// the echo engine's logic (ProbeSchedule, retries, reports in address order), which stays in this
// process, and the sockets. In this process (IcmpTransport, ArpTransport) the transport builds
// the probes and matches what arrives; through vantrel-icmp-helper (HelperTransport) the helper
// does both and the transport only passes requests and events on. On a directly connected link
// an echo to a neighbour that answered our ARP leaves as an Ethernet frame straight to its MAC
// (ArpTransport here, the helper there): the kernel never resolves that neighbour, and its
// neighbour table, shared by every namespace and small, is left as it was.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/Ipv4Address.h"
#include "net/access/RawSockets.h"
#include "net/echo/ProbeEvent.h"
#include "net/link/LocalLink.h"
#include "net/wire/ArpAnswers.h"
#include "net/wire/ArpSocket.h"
#include "net/wire/EchoDatagram.h"
#include "net/wire/EchoKey.h"
#include "net/wire/IcmpHelperProtocol.h"
#include "net/wire/IcmpSocket.h"
#include "net/wire/SendOutcome.h"

namespace vantrel {

// The doubtful ARP replies that one part of a sweep saw, by address: a later reply naming another
// MAC than the first answer (ArpConflict), a reply naming a MAC that is no one neighbour's
// (ArpUnusable). Neither was taken; the sweep says how many there were.
struct ArpDoubts {
  std::size_t conflicts = 0;
  std::size_t unusable = 0;

  void Count(const ProbeEvent& event) {
    if (event.kind == ProbeEventKind::ArpConflict) ++conflicts;
    if (event.kind == ProbeEventKind::ArpUnusable) ++unusable;
  }
  ArpDoubts& operator+=(const ArpDoubts& other) {
    conflicts += other.conflicts;
    unusable += other.unusable;
    return *this;
  }
};

class ProbeTransport {
 public:
  virtual ~ProbeTransport() = default;
  // What to wait on (poll) for what comes back.
  virtual int Descriptor() const = 0;
  // Echo `attempt` (0: the first) to `address`: sent, or taken to be sent at the end of the turn.
  virtual SendOutcome SendEcho(Ipv4Address address, int attempt) = 0;
  // One ARP request for `address` on the directly connected link; Refused without one.
  virtual SendOutcome SendArp(Ipv4Address address) = 0;
  // The end of one turn of the loop: what was taken goes now.
  virtual void EndTurn() {}
  // What came back for this transport's own probes, already matched (`events` as poll() reported
  // them on Descriptor()); about `limit` packets' worth at most.
  virtual std::vector<ProbeEvent> Receive(short events, std::size_t limit) = 0;
};

class ArpTransport;

// Keyed echoes on an ICMP socket of this process, with a secret of its own.
class IcmpTransport final : public ProbeTransport {
 public:
  // Replies count for the first `attempts` echoes to an address. With `frames` (which must
  // outlive this), an echo to an address that answered its ARP goes as a frame through it; the
  // reply comes back on the ICMP socket all the same.
  IcmpTransport(IcmpSocket socket, int attempts, ArpTransport* frames = nullptr);
  int Descriptor() const override { return socket_.Descriptor(); }
  SendOutcome SendEcho(Ipv4Address address, int attempt) override;
  SendOutcome SendArp(Ipv4Address) override { return SendOutcome::Refused; }
  std::vector<ProbeEvent> Receive(short events, std::size_t limit) override;

 private:
  IcmpSocket socket_;
  int attempts_;
  EchoKey key_;
  ArpTransport* frames_;
};

// ARP requests on a packet socket of this process, bound to the link, and echoes in Ethernet
// frames to the MACs that answered them. Owned for one part of a sweep (at most a /16), so the
// addresses it asked about and the MACs it learned stay that small.
class ArpTransport final : public ProbeTransport {
 public:
  ArpTransport(ArpSocket socket, LocalLink link) : socket_(std::move(socket)), link_(std::move(link)) {}
  int Descriptor() const override { return socket_.Descriptor(); }
  SendOutcome SendEcho(Ipv4Address, int) override { return SendOutcome::Refused; }
  SendOutcome SendArp(Ipv4Address address) override;
  // Replies to our address from an address this transport asked about, as TakeArpAnswer rules:
  // the first usable MAC is kept; later and unusable ones are only reported.
  std::vector<ProbeEvent> Receive(short events, std::size_t limit) override;
  // Sends `echo` to `address` in a frame of its own, from our address on the link, when
  // `address` answered our ARP; nullopt when it did not (the kernel resolves it then).
  std::optional<SendOutcome> SendFramed(Ipv4Address address, const EchoPacket& echo);

 private:
  ArpSocket socket_;
  LocalLink link_;
  std::unordered_map<std::uint32_t, ArpAnswers> asked_;  // what each asked address answered
};

// Requests to vantrel-icmp-helper, all of a turn in one message, and the events it sends back.
// A helper that ends or says something outside the protocol ends the sweep (IcmpUnavailable).
class HelperTransport final : public ProbeTransport {
 public:
  explicit HelperTransport(HelperProcess helper) : helper_(std::move(helper)) {}
  int Descriptor() const override { return helper_.Channel(); }
  SendOutcome SendEcho(Ipv4Address address, int attempt) override;
  SendOutcome SendArp(Ipv4Address address) override;
  void EndTurn() override { Flush(); }
  std::vector<ProbeEvent> Receive(short events, std::size_t limit) override;

 private:
  SendOutcome Take(const HelperRequest& request);
  // False while the channel is full (the helper keeps its pace); the requests wait.
  bool Flush();

  HelperProcess helper_;
  std::vector<std::uint8_t> batch_;
};

}  // namespace vantrel
