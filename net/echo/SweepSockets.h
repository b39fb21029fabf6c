// Opening a sweep's own sockets where this process may: the ICMP socket for the echoes and, on a
// directly connected link, the packet socket for ARP and the echoes' frames.
#pragma once

#include <optional>
#include <string>

#include "net/access/RawSockets.h"
#include "net/wire/ArpSocket.h"
#include "net/wire/IcmpSocket.h"

namespace vantrel {

// The two-line message of IcmpUnavailable for the errno of each attempt; `raw` says how the raw
// socket was asked for and how to allow it.
std::string IcmpUnavailableMessage(int datagramError, int rawError, const RawSockets& raw = RawSockets::Direct());

// An unprivileged datagram socket where the system allows one, else a raw socket from `raw`.
// Throws IcmpUnavailable when neither kind can be had.
IcmpSocket OpenIcmpSocket(const RawSockets& raw = RawSockets::Direct());

// nullopt when no packet socket can be had from `raw` or bound to the interface.
std::optional<ArpSocket> OpenArpSocket(int interfaceIndex, const RawSockets& raw = RawSockets::Direct());

}  // namespace vantrel
