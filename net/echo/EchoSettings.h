// The echo engine's settings, apart from the prober seam: only the engine, its schedule and the
// programs that build an engine (the window, vantrel-sweep) need them.
#pragma once

#include <chrono>

namespace vantrel {

// How the echo engine paces and waits.
struct EchoSettings {
  // How long an address has to answer after its echo left. LAN round trips are a few
  // milliseconds; 1 s leaves room for a slow or busy host without making a sweep of
  // silent addresses much longer than a second.
  std::chrono::milliseconds timeout{1000};
  // Echoes per second, retries included. One socket takes more than that; an echo frame
  // is 122 bytes on the wire with its gaps, so this is about 150 Mbit/s, 15 % of a gigabit link,
  // for the second or two a /16 takes. A slower link makes the kernel push back, and the sweep
  // follows the pace it keeps.
  int sendRate = 150000;
  // Echoes sent and not yet decided, at most.
  int maxInFlight = 65536;
  // Further echoes to an address that has not answered yet, each with a sequence number of its
  // own, all sent within the time-out after the first; a reply to any of them counts. Beyond the
  // first retry they go only as far as the loss the sweep sees calls for. Retries count against
  // sendRate and maxInFlight like first echoes. 0 sends exactly one echo per address. Three find
  // nearly every host behind a link that loses one echo request in ten and one reply in ten,
  // where a link that loses only requests gets two of them (the "lossy-bench" section of
  // bench/RESULTS.md has the figures).
  int retries = 3;
  static constexpr int kMostRetries = 20;
  // The shortest wait before an address is asked again, however fast the replies seen so far
  // came back: a busy host on the local network answers within it.
  std::chrono::milliseconds minRetryInterval{100};
};

}  // namespace vantrel
