// What comes back for the echo engine's probes, already matched to them: from this process's own
// sockets or, translated at the channel, from vantrel-icmp-helper.
#pragma once

#include "base/Ipv4Address.h"
#include "base/MacAddress.h"
#include "net/wire/ArpAnswers.h"

namespace vantrel {

enum class ProbeEventKind {
  EchoAnswered,     // the echo reply to echo `attempt`
  EchoErrorQuoted,  // an ICMP error quoting exactly that echo
  EchoRefused,      // the echo cannot be sent, for good
  ArpAnswered,      // the first usable ARP reply, with its MAC: kept
  ArpRefused,       // no ARP request can go to the address
  ArpConflict,      // a later reply naming another MAC: not taken
  ArpUnusable,      // a reply naming a MAC that is no one neighbour's: not taken
};

struct ProbeEvent {
  ProbeEventKind kind = ProbeEventKind::EchoAnswered;
  Ipv4Address address;
  int attempt = 0;
  MacAddress mac{};  // ArpAnswered, ArpConflict, ArpUnusable: what the reply named

  friend bool operator==(const ProbeEvent&, const ProbeEvent&) = default;
};

// The event that reports an ARP reply as ArpAnswers took it.
constexpr ProbeEventKind ProbeEventFor(ArpTake take) {
  switch (take) {
    case ArpTake::Answered:
      return ProbeEventKind::ArpAnswered;
    case ArpTake::Conflict:
      return ProbeEventKind::ArpConflict;
    case ArpTake::Unusable:
      return ProbeEventKind::ArpUnusable;
  }
  return ProbeEventKind::ArpUnusable;
}

}  // namespace vantrel
