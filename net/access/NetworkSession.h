// The start-up check of the network: whether this machine lets the program open IPv4 sockets.
#pragma once

namespace vantrel {

// True when an IPv4 socket can be created (and is closed again at once).
bool CanOpenIpv4Sockets();

}  // namespace vantrel
