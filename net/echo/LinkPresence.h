// On a directly connected Ethernet link only the addresses that answer ARP can answer an echo.
// Asking the link ourselves (ARP over a packet socket, needs CAP_NET_RAW: in this process, or
// through vantrel-icmp-helper) is far faster than letting the kernel resolve every neighbour
// before each echo: the kernel keeps each unanswered address in its neighbour table for about
// 3 s, and the table's size then caps the sweep's pace. The echoes that follow go as Ethernet
// frames to the MACs that answered (ProbeTransport.h), so the kernel resolves none of them.
#pragma once

#include <optional>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

#include "net/echo/EchoSettings.h"
#include "net/echo/ProbeLoop.h"
#include "net/echo/ProbeTransport.h"
#include "net/link/LocalLink.h"
#include "net/wire/IcmpHelperProtocol.h"

namespace vantrel {

// ARP requests per second at most: each one is a broadcast that every machine on the link has to
// look at. The helper keeps the same pace for every caller.
inline constexpr int kArpRate = kHelperArpRate;

// What asking a directly connected link found.
class LinkPresence {
 public:
  LinkPresence(std::vector<bool> mayAnswer, ArpDoubts doubts) : mayAnswer_(std::move(mayAnswer)), doubts_(doubts) {}

  // For each address, whether an echo to it can be answered: it answered ARP within the echo
  // time-out (a silent address is asked again as EchoSettings::retries says, as its echo would
  // be), or it is one of this machine's own addresses, or the subnet's broadcast (which the
  // kernel then refuses), or its ARP request could not be sent.
  const std::vector<bool>& MayAnswer() const { return mayAnswer_; }
  // The replies that were not taken.
  const ArpDoubts& Doubts() const { return doubts_; }

 private:
  std::vector<bool> mayAnswer_;
  ArpDoubts doubts_;
};

// Asks `link`, which holds every one of `addresses`, which of them are there, through
// `transport`, watching the link through `guard` where one is given. nullopt when `stop` was
// requested; LinkLost when the link went away.
std::optional<LinkPresence> FindWhichMayAnswerOnLink(std::span<const Ipv4Address> addresses, const LocalLink& link,
                                                     ProbeTransport& transport, const EchoSettings& settings,
                                                     std::stop_token stop, const LinkGuard* guard = nullptr);

}  // namespace vantrel
