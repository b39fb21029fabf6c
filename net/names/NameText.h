// Computer names as they arrive from the network or the hosts file, made safe to show: names come
// from any host that answers, so every byte is checked before it reaches the table or an export.
// Names are UTF-8 and kept as written, less what could hide or disguise them.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The text as written, less: bytes that are not well-formed UTF-8 (each dropped, the rest kept),
// control characters (C0, DEL, C1) and the invisible formatting characters that can make one
// name look like another (bidirectional marks, embeddings, overrides and isolates, zero-width
// characters, the word joiner and byte order mark, soft hyphen, invisible operators).
std::string SafeNameText(std::string_view text);

// A DNS, multicast DNS or hosts-file host name: SafeNameText without spaces (no host name holds
// one) and without the trailing root dot (or dots).
std::string DnsNameText(std::string_view name);

// The 15 name bytes of a NetBIOS name entry (the suffix byte excluded). NetBIOS names are bytes
// of the sender's OEM code page; they are read as CP932, the OEM code page of Japanese Windows
// (ASCII is the same in every OEM code page), returned as UTF-8 with the padding (spaces or NULs)
// trimmed and control characters dropped. When the bytes are not valid CP932 there is no name.
std::string NetBiosNameText(std::string_view padded);

}  // namespace vantrel
