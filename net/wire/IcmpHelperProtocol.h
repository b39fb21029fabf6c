// How the program talks to vantrel-icmp-helper, the one program that may hold CAP_NET_RAW. The
// helper never hands out a socket: it takes requests for probes, builds and sends every packet
// itself, and hands back only what answers its own probes, already matched.
//
// The program makes a socket pair (AF_UNIX, SOCK_SEQPACKET) and starts the helper with no
// arguments and an empty environment, its end of the pair as descriptor kHelperChannel. The
// helper opens its sockets, gives up its privileges for good, and sends one start message.
// After that each message either way is 1 to kMostRecordsPerMessage records of 16 bytes:
//
//   byte 0       kind
//   byte 1       attempt: which echo to the address this is (0: the first); 0 for ARP
//   bytes 2-3    zero
//   bytes 4-7    the IPv4 address, in network byte order
//   bytes 8-13   the MAC an ARP reply named (ArpAnswered, ArpConflict, ArpUnusable); else zero
//   bytes 14-15  zero
//
// Requests (program to helper): Echo (send echo `attempt` to the address), Arp (ask the directly
// connected link who has the address). Events (helper to program): EchoAnswered, EchoErrorQuoted
// (an ICMP error quotes exactly that echo), EchoRefused and ArpRefused (the probe cannot be sent
// for good: multicast, 0.0.0.0/8, the limited broadcast, refused by the kernel or by the routing
// policy, over the bound on echoes to one address, or for ARP not on a directly connected
// Ethernet link of the helper), ArpAnswered (the first reply for the address, with its MAC: the
// one the helper keeps), ArpConflict (a later reply naming another MAC: not taken), ArpUnusable
// (a reply naming a broadcast, multicast, all-zero or our own MAC: not taken).
//
// The start message is one record of kind Started: byte 1 has bit 0 set when ARP is available and
// bit 1 when the helper sends echoes to neighbours as Ethernet frames (its settings may turn them
// off: the kernel's neighbour table then takes an entry for each), bytes 2-3
// the protocol version (kHelperProtocolVersion, network byte order), bytes 4-7 the errno of
// opening the raw ICMP socket (0: it opened; otherwise the helper exits after saying so). A
// helper of the first version sent an 8-byte start message; the program refuses any other
// version than its own (HelperVersionMismatch).
//
// The helper treats every message as hostile: anything else (a size that is not a whole number
// of records, an unknown kind, a reserved byte not zero, an attempt of kHelperMostAttempts or
// more, an ARP request with an attempt) makes it exit with kHelperMisused at once, without sending
// anything for that message. It exits when the channel closes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/Ipv4Address.h"
#include "base/MacAddress.h"
#include "net/wire/ArpAnswers.h"

namespace vantrel {

inline constexpr char kIcmpHelperName[] = "vantrel-icmp-helper";
inline constexpr int kHelperChannel = 3;
// Exit status of a helper started in any other way (arguments, no channel) or sent a malformed
// message.
inline constexpr int kHelperMisused = 2;
// The version of this protocol; a program and a helper of different versions do not talk.
inline constexpr int kHelperProtocolVersion = 2;

// The pace each helper process keeps for the program that started it: echoes (the sweep's
// default pace) and ARP requests (each a broadcast every machine on the link has to look at) per
// second, at most.
inline constexpr int kHelperEchoRate = 150000;
inline constexpr int kHelperArpRate = 5000;
// Echoes to one address: the first and up to 20 retries.
inline constexpr int kHelperMostAttempts = 21;

inline constexpr std::size_t kHelperRecordSize = 16;
inline constexpr std::size_t kMostRecordsPerMessage = 512;
inline constexpr std::size_t kMostHelperMessageSize = kHelperRecordSize * kMostRecordsPerMessage;

enum class HelperRequestKind : std::uint8_t { Echo = 1, Arp = 2 };

struct HelperRequest {
  HelperRequestKind kind = HelperRequestKind::Echo;
  Ipv4Address address;
  int attempt = 0;
  friend bool operator==(const HelperRequest&, const HelperRequest&) = default;
};

enum class HelperEventKind : std::uint8_t {
  EchoAnswered = 1,
  EchoErrorQuoted = 2,
  EchoRefused = 3,
  ArpAnswered = 4,
  ArpRefused = 5,
  ArpConflict = 6,
  ArpUnusable = 7,
};

struct HelperEvent {
  HelperEventKind kind = HelperEventKind::EchoAnswered;
  Ipv4Address address;
  int attempt = 0;
  MacAddress mac{};  // ArpAnswered, ArpConflict, ArpUnusable: what the reply named
  friend bool operator==(const HelperEvent&, const HelperEvent&) = default;
};

// The event that reports an ARP reply as ArpAnswers took it.
HelperEventKind HelperEventFor(ArpTake take);

struct HelperStart {
  int icmpError = 0;  // errno of opening the raw ICMP socket; 0: open
  bool arp = false;   // a packet socket for ARP is open too
  int version = kHelperProtocolVersion;
  bool frames = false;  // echoes to neighbours that answered ARP leave as Ethernet frames
  friend bool operator==(const HelperStart&, const HelperStart&) = default;
};

using HelperRecord = std::array<std::uint8_t, kHelperRecordSize>;

// Reading: nullopt for anything that is not a well-formed message of that kind.
std::optional<std::vector<HelperRequest>> ReadHelperRequests(std::span<const std::uint8_t> message);
std::optional<std::vector<HelperEvent>> ReadHelperEvents(std::span<const std::uint8_t> message);
// A start message of any version (the first version's included, as version 1): the caller
// compares `version` with its own.
std::optional<HelperStart> ReadHelperStart(std::span<const std::uint8_t> message);

// Writing one record. A request or event outside the rules (an attempt out of range) is the
// caller's fault; it is written as it is and the reader refuses it.
HelperRecord WriteHelperRequest(const HelperRequest& request);
HelperRecord WriteHelperEvent(const HelperEvent& event);
HelperRecord WriteHelperStart(const HelperStart& start);

}  // namespace vantrel
