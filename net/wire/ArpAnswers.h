// The one rule for ARP replies to our own requests, in this process and in vantrel-icmp-helper
// alike. The first usable reply for an address is kept, as the kernel keeps a neighbour's answer
// for its lock time: a host on the link that answers every request a second time with its own
// MAC cannot take the address over. A later reply naming another MAC, and a reply naming a MAC
// that no single neighbour can have (broadcast, multicast, all zeros, our own), are never taken;
// each is reported once per address so that the sweep can say what it saw.
#pragma once

#include <optional>

#include "base/MacAddress.h"

namespace vantrel {

// What the replies for one asked address said.
struct ArpAnswers {
  std::optional<MacAddress> kept;  // the first usable MAC
  bool conflictSeen = false;       // a later reply named another usable MAC
  bool unusableSeen = false;       // a reply named a MAC that is no one neighbour's
};

// What one reply comes to, when it is worth reporting.
enum class ArpTake {
  Answered,  // the first usable MAC: kept
  Conflict,  // the first later reply naming another usable MAC: not taken
  Unusable,  // the first reply naming a MAC that is no one neighbour's: not taken
};

// Takes one reply naming `named` for the address `answers` describes (`ours`: our MAC on that
// link); nullopt for anything not worth reporting (the kept MAC again, a doubt already reported).
std::optional<ArpTake> TakeArpAnswer(ArpAnswers& answers, const MacAddress& named, const MacAddress& ours);

}  // namespace vantrel
