// One echo request to one address, through the echo engine with its default settings.
#pragma once

#include <string>

#include "net/echo/Prober.h"

namespace vantrel {

// True when the address answered. 255.255.255.255 and text that is not a dotted address give
// false without sending anything. Throws IcmpUnavailable when no ICMP socket can be opened.
bool PingHost(const std::string& dotted);
// The same through `prober`.
bool PingHost(const std::string& dotted, Prober& prober);

}  // namespace vantrel
