// On a directly connected Ethernet link only the addresses that answer ARP can answer an echo.
// Asking the link ourselves (ARP over a packet socket, needs CAP_NET_RAW) is far faster than
// letting the kernel resolve every neighbour before each echo: the kernel keeps each unanswered
// address in its neighbour table for about 3 s, and the table's size then caps the sweep's pace.
#pragma once

#include <optional>
#include <utility>
#include <span>
#include <stop_token>
#include <vector>

#include "net/access/RawSockets.h"
#include "net/echo/EchoSettings.h"
#include "net/echo/Prober.h"
#include "net/link/ArpSocket.h"
#include "net/link/LocalLink.h"

namespace vantrel {

// ARP requests per second at most: each one is a broadcast that every machine on the link has to
// look at.
inline constexpr int kArpRate = 5000;

// What asking a directly connected link found, and the means to ask it again while the echoes run.
class LinkPresence {
 public:
  LinkPresence(std::vector<bool> mayAnswer, ArpSocket socket, LocalLink link)
      : mayAnswer_(std::move(mayAnswer)), socket_(std::move(socket)), link_(std::move(link)) {}

  // For each address, whether an echo to it can be answered: it answered ARP within the echo
  // time-out (a silent address is asked again as EchoSettings::retries says, as its echo would
  // be), or it is one of this machine's own addresses, or the subnet's broadcast (which the
  // kernel then refuses), or its ARP request could not be sent.
  const std::vector<bool>& MayAnswer() const { return mayAnswer_; }

  // Sends one more ARP request for `address`, to go with an echo sent to it again. An echo to a
  // neighbour leaves only once the kernel has resolved the neighbour itself, and when the
  // kernel's request or its reply was lost, the kernel asks again only a second later: too late
  // for the time-out. The reply to this request completes the kernel's pending entry, and the
  // echoes waiting on it leave at once.
  void AskAgain(Ipv4Address address);

 private:
  std::vector<bool> mayAnswer_;
  ArpSocket socket_;
  LocalLink link_;
};

// Asks the link which of `addresses` are there. nullopt when the addresses do not all lie on one
// directly connected Ethernet link, when no packet socket can be opened, or when `stop` was
// requested; the echo then decides every address on its own.
std::optional<LinkPresence> FindWhichMayAnswerOnLink(std::span<const Ipv4Address> addresses,
                                                     const EchoSettings& settings, std::stop_token stop,
                                                     const RawSockets& raw = RawSockets::Direct());

}  // namespace vantrel
