// The one rule for ARP replies to our own requests, in this process and in vantrel-icmp-helper
// alike. The first usable reply for an address is kept, as the kernel keeps a neighbour's answer
// for its lock time: a host on the link that answers every request a second time with its own
// MAC cannot take the address over. A later reply naming another MAC, and a reply naming a MAC
// that no single neighbour can have (broadcast, multicast, all zeros, our own), are never taken;
// each is reported once per address so that the sweep can say what it saw.
#pragma once

#include <optional>

#include "base/MacAddress.h"
#include "net/wire/IcmpHelperProtocol.h"

namespace vantrel {

// What the replies for one asked address said.
struct ArpAnswers {
  std::optional<MacAddress> kept;  // the first usable MAC
  bool conflictSeen = false;       // a later reply named another usable MAC
  bool unusableSeen = false;       // a reply named a MAC that is no one neighbour's
};

// Takes one reply naming `named` for the address `answers` describes (`ours`: our MAC on that
// link). The event that reports it: ArpAnswered for the first usable MAC, ArpConflict and
// ArpUnusable the first time each is seen for the address; nullopt for anything else (the kept
// MAC again, a doubt already reported).
std::optional<ProbeEventKind> TakeArpAnswer(ArpAnswers& answers, const MacAddress& named, const MacAddress& ours);

}  // namespace vantrel
