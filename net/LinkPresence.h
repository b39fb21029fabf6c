// On a directly connected Ethernet link only the addresses that answer ARP can answer an echo.
// Asking the link ourselves (ARP over a packet socket, needs CAP_NET_RAW) is far faster than
// letting the kernel resolve every neighbour before each echo: the kernel keeps each unanswered
// address in its neighbour table for about 3 s, and the table's size then caps the sweep's pace.
#pragma once

#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "net/Prober.h"
#include "net/RawSockets.h"

namespace vantrel {

// ARP requests per second at most: each one is a broadcast that every machine on the link has to
// look at.
inline constexpr int kArpRate = 5000;

// For each address, whether an echo to it can be answered: it answered ARP within the echo
// time-out (a silent address is asked again as EchoSettings::retries says, as its echo would
// be), or it is one of this machine's own addresses, or the subnet's broadcast (which the kernel
// then refuses), or its ARP request could not be sent. nullopt when the addresses do not
// all lie on one directly connected Ethernet link, when no packet socket can be opened, or when
// `stop` was requested; the echo then decides every address on its own.
std::optional<std::vector<bool>> FindWhichMayAnswerOnLink(std::span<const Ipv4Address> addresses,
                                                          const EchoSettings& settings, std::stop_token stop,
                                                          const RawSockets& raw = RawSockets::Direct());

}  // namespace vantrel
