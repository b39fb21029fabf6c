// How vantrel-icmp-helper hands its socket over; shared by the helper and the program that starts
// it (net/access/RawSockets.cpp).
//
// The program makes a socket pair (AF_UNIX, SOCK_SEQPACKET), starts the helper with no arguments
// and an empty environment, with its end of the pair as descriptor kHelperChannel. The helper
// opens one raw ICMP socket, drops its capabilities, sends one message on the channel and exits:
// an int (0, or the errno of the failed socket call) with the socket attached (SCM_RIGHTS) when
// there is one.
#pragma once

namespace vantrel {

inline constexpr char kIcmpHelperName[] = "vantrel-icmp-helper";
inline constexpr int kHelperChannel = 3;
// Exit status of a helper started in any other way (arguments, no channel).
inline constexpr int kHelperMisused = 2;

}  // namespace vantrel
