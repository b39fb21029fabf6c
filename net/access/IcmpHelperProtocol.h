// How the program talks to vantrel-icmp-helper, the one program that may hold CAP_NET_RAW. The
// helper never hands out a socket: it takes requests for probes, builds and sends every packet
// itself, and hands back only what answers its own probes, already matched.
//
// The program makes a socket pair (AF_UNIX, SOCK_SEQPACKET) and starts the helper with no
// arguments and an empty environment, its end of the pair as descriptor kHelperChannel. The
// helper opens its sockets, gives up its privileges for good, and sends one start message.
// After that each message either way is 1 to kMostRecordsPerMessage records of 8 bytes:
//
//   byte 0     kind
//   byte 1     attempt: which echo to the address this is (0: the first); 0 for ARP
//   bytes 2-3  zero
//   bytes 4-7  the IPv4 address, in network byte order
//
// Requests (program to helper): Echo (send echo `attempt` to the address), Arp (ask the directly
// connected link who has the address). Events (helper to program): EchoAnswered, EchoErrorQuoted
// (an ICMP error quotes exactly that echo), EchoRefused and ArpRefused (the probe cannot be sent
// for good: multicast, 0.0.0.0/8, the limited broadcast, refused by the kernel, or for ARP not on
// a directly connected Ethernet link of the helper), ArpAnswered. The start message is one record
// of kind Started: byte 1 is 1 when ARP is available, bytes 4-7 the errno of opening the raw
// ICMP socket (0: it opened; otherwise the helper exits after saying so).
//
// The helper treats every message as hostile: anything else (a size that is not a whole number
// of records, an unknown kind, bytes 2-3 not zero, an attempt of kHelperMostAttempts or more, an
// ARP request with an attempt) makes it exit with kHelperMisused at once, without sending
// anything for that message. It exits when the channel closes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/Ipv4Address.h"

namespace vantrel {

inline constexpr char kIcmpHelperName[] = "vantrel-icmp-helper";
inline constexpr int kHelperChannel = 3;
// Exit status of a helper started in any other way (arguments, no channel) or sent a malformed
// message.
inline constexpr int kHelperMisused = 2;

// One pace for every caller, kept by the helper: echoes (the sweep's default pace) and ARP
// requests (each a broadcast every machine on the link has to look at) per second, at most.
inline constexpr int kHelperEchoRate = 150000;
inline constexpr int kHelperArpRate = 5000;
// Echoes to one address: the first and up to 20 retries.
inline constexpr int kHelperMostAttempts = 21;

inline constexpr std::size_t kHelperRecordSize = 8;
inline constexpr std::size_t kMostRecordsPerMessage = 512;
inline constexpr std::size_t kMostHelperMessageSize = kHelperRecordSize * kMostRecordsPerMessage;

enum class ProbeKind : std::uint8_t { Echo = 1, Arp = 2 };

struct ProbeRequest {
  ProbeKind kind = ProbeKind::Echo;
  Ipv4Address address;
  int attempt = 0;
  friend bool operator==(const ProbeRequest&, const ProbeRequest&) = default;
};

enum class ProbeEventKind : std::uint8_t {
  EchoAnswered = 1,
  EchoErrorQuoted = 2,
  EchoRefused = 3,
  ArpAnswered = 4,
  ArpRefused = 5,
};

struct ProbeEvent {
  ProbeEventKind kind = ProbeEventKind::EchoAnswered;
  Ipv4Address address;
  int attempt = 0;
  friend bool operator==(const ProbeEvent&, const ProbeEvent&) = default;
};

struct HelperStart {
  int icmpError = 0;  // errno of opening the raw ICMP socket; 0: open
  bool arp = false;   // a packet socket for ARP is open too
  friend bool operator==(const HelperStart&, const HelperStart&) = default;
};

using HelperRecord = std::array<std::uint8_t, kHelperRecordSize>;

// Reading: nullopt for anything that is not a well-formed message of that kind.
std::optional<std::vector<ProbeRequest>> ReadProbeRequests(std::span<const std::uint8_t> message);
std::optional<std::vector<ProbeEvent>> ReadProbeEvents(std::span<const std::uint8_t> message);
std::optional<HelperStart> ReadHelperStart(std::span<const std::uint8_t> message);

// Writing one record. A request or event outside the rules (an attempt out of range) is the
// caller's fault; it is written as it is and the reader refuses it.
HelperRecord WriteProbeRequest(const ProbeRequest& request);
HelperRecord WriteProbeEvent(const ProbeEvent& event);
HelperRecord WriteHelperStart(const HelperStart& start);

}  // namespace vantrel
