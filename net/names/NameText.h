// Computer names as they arrive from the network, made safe to show: names come from any host
// that answers, so every byte is checked before it reaches the table or an export.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// A DNS or multicast DNS host name: printable ASCII only (control characters and anything
// outside ASCII are dropped), without a trailing root dot.
std::string DnsNameText(std::string_view name);

// The 15 name bytes of a NetBIOS name entry (the suffix byte excluded): the padding (spaces or
// NULs) trimmed and control characters dropped. Bytes above 0x7F are read as CP932, the OEM code
// page of Japanese Windows, and returned as UTF-8; when they are not valid CP932 there is no name.
std::string NetBiosNameText(std::string_view padded);

}  // namespace vantrel
