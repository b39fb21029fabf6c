// A hostile network for the forged-ICMP test. Run inside the hosts namespace of a testbed, it
// watches the scanner's echo requests arrive and answers each with forged ICMP that must never
// change what the scanner reports: replies from addresses that were not asked, with a wrong
// identifier or sequence, with a broken checksum, cut short, oversized (whole packets whose
// every prefix checks out), echo requests and odd codes in place of replies, and "host
// unreachable" errors quoting our probes, both for addresses that answered (after the answer)
// and, ahead of time, for addresses not probed yet.
//
// It also plays a host that sees only the echoes to its own address (the first live address):
// from the latest of those it learns the identifier, sequence number and data, and forges for
// every other address echo replies (the learned echo as it is, and with several guessed
// sequence numbers) and unreachables that quote the learned header with the other address as
// their destination. The test drops the first echo to every address in the hosts namespace
// (after the forger has seen it), so a live host is found only through a retry, which a
// believed unreachable would have cancelled.
//
//   icmp-forger SCANNER ROUTER LIVE-FILE READY-FILE
//
// SCANNER: the scanner's address (requests come from it, forgeries go to it); ROUTER: the hosts
// side of the link, the source of the forged errors; LIVE-FILE: the live addresses, one a line;
// READY-FILE: created once the sockets are open. Sends only to SCANNER. On SIGTERM prints one
// "kind count" line per kind of forgery and exits.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kUnreachable = 3;
constexpr std::uint8_t kHostUnreachable = 1;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::size_t kIpHeaderSize = 20;
constexpr std::size_t kLinkMtu = 1500;
// Errors about answered addresses wait this long, so that the real reply has surely arrived.
constexpr auto kAfterTheAnswer = std::chrono::milliseconds(50);
// Errors sent ahead of time name addresses at least this many places after the first probe.
constexpr std::uint32_t kAheadMargin = 32;

volatile sig_atomic_t stopRequested = 0;
extern "C" void OnStop(int) { stopRequested = 1; }

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {
    if (fd_ < 0) throw SystemError("socket");
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Written here rather than taken from the program, so that a fault there cannot hide here.
std::uint16_t Checksum(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += (std::uint32_t{bytes[i]} << 8) | bytes[i + 1];
  if (size % 2) sum += std::uint32_t{bytes[size - 1]} << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint16_t Get16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]); }
std::uint32_t Get32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// IPv4 header + payload; `fragment` is the flags-and-offset field.
Bytes IpPacket(std::uint32_t source, std::uint32_t destination, const Bytes& payload, std::uint16_t id = 0,
               std::uint16_t fragment = 0, std::size_t totalPayload = 0) {
  // Sized once and filled in place: vector::insert here makes g++ 12 warn falsely at -O2.
  Bytes packet(kIpHeaderSize + payload.size(), 0);
  packet[0] = 0x45;
  Put16(packet, 2, static_cast<std::uint16_t>(kIpHeaderSize + (totalPayload ? totalPayload : payload.size())));
  Put16(packet, 4, id);
  Put16(packet, 6, fragment);
  packet[8] = 64;
  packet[9] = IPPROTO_ICMP;
  Put32(packet, 12, source);
  Put32(packet, 16, destination);
  Put16(packet, 10, Checksum(packet.data(), kIpHeaderSize));
  std::copy(payload.begin(), payload.end(), packet.begin() + kIpHeaderSize);
  return packet;
}

struct Probe {
  std::uint32_t destination;
  std::uint16_t identifier;
  std::uint16_t sequence;
  Bytes message;  // the ICMP message as it arrived
};

// The message with another type and sequence number, its checksum fixed.
Bytes Relabelled(Bytes message, std::uint8_t type, std::uint16_t sequence) {
  message[0] = type;
  Put16(message, 6, sequence);
  Put16(message, 2, 0);
  Put16(message, 2, Checksum(message.data(), message.size()));
  return message;
}

// The first 8 bytes of an ICMP message, as an error quotes them.
Bytes HeaderOf(const Bytes& message) { return Bytes(message.begin(), message.begin() + 8); }

class Forger {
 public:
  Forger(std::uint32_t scanner, std::uint32_t router, std::set<std::uint32_t> live)
      : scanner_(scanner),
        router_(router),
        live_(std::move(live)),
        own_(live_.empty() ? 0 : *live_.begin()),
        sniffer_(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP))),
        sender_(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {
    // Room for a whole sweep's burst of probes while the forgeries for earlier ones go out.
    constexpr int kSnifferBytes = 16 * 1024 * 1024;
    (void)::setsockopt(sniffer_.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &kSnifferBytes, sizeof kSnifferBytes);
  }

  void Run() {
    while (!stopRequested) {
      SendDue();
      pollfd watch{sniffer_.Get(), POLLIN, 0};
      if (::poll(&watch, 1, 10) <= 0) continue;
      std::array<std::uint8_t, 65536> buffer;
      sockaddr_ll from{};
      socklen_t fromSize = sizeof from;
      const ssize_t size = ::recvfrom(sniffer_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromSize);
      if (size <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
      if (const auto probe = ReadProbe(buffer.data(), static_cast<std::size_t>(size))) OnProbe(*probe);
    }
  }

  void PrintCounts() const {
    std::printf("probes %ld\n", probes_);
    for (const auto& [kind, count] : sent_) std::printf("%s %ld\n", kind.c_str(), count);
  }

 private:
  std::optional<Probe> ReadProbe(const std::uint8_t* bytes, std::size_t size) const {
    if (size < kIpHeaderSize + 8 || (bytes[0] >> 4) != 4 || bytes[9] != IPPROTO_ICMP) return std::nullopt;
    const std::size_t header = std::size_t{bytes[0] & 0x0Fu} * 4;
    if (size < header + 8 || Get32(bytes + 12) != scanner_ || bytes[header] != kEchoRequest) return std::nullopt;
    return Probe{Get32(bytes + 16), Get16(bytes + header + 4), Get16(bytes + header + 6),
                 Bytes(bytes + header, bytes + size)};
  }

  bool IsLive(std::uint32_t address) const { return live_.count(address) != 0; }

  // A guess at the sequence number of the echo to `address`, as if sequence numbers counted
  // through the range from the learned one.
  static std::uint16_t CountedSequence(std::uint32_t address, const Probe& known) {
    return static_cast<std::uint16_t>(known.sequence + (address - known.destination));
  }

  // A silent address other than `address` in the same /24.
  std::uint32_t OtherSilent(std::uint32_t address) const {
    for (std::uint32_t step = 1; step < 256; ++step) {
      const std::uint32_t other = (address & 0xFFFFFF00u) | ((address + step) & 0xFFu);
      if (!IsLive(other)) return other;
    }
    return address ^ 1;
  }

  void OnProbe(const Probe& probe) {
    ++probes_;
    if (probe.destination == own_) {
      if (!learned_) ForgeErrorsAhead(probe);
      learned_ = probe;
      return;
    }
    if (learned_) ForgeFromWhatWasLearned(probe.destination);
    if (IsLive(probe.destination)) {
      // The first echo to a live address is dropped in this namespace and never answered.
      if (!seenLive_.insert(probe.destination).second)
        later_.push_back({Clock::now() + kAfterTheAnswer, Unreachable(probe.destination, HeaderOf(probe.message))});
      return;
    }
    ForgeAround(probe);
  }

  // Errors for live addresses the sweep has not reached yet, quoting the echo learned on our own
  // address: must not decide them in advance.
  void ForgeErrorsAhead(const Probe& learned) {
    for (const std::uint32_t address : live_) {
      if (address < learned.destination + kAheadMargin || (address >> 8) != (learned.destination >> 8)) continue;
      Send("unreachable-ahead-of-probe", Unreachable(address, HeaderOf(learned.message)));
    }
  }

  // What a host that sees only the echoes to its own address can forge for `address` as its echo
  // goes out: the learned echo as a reply from it, with guessed sequence numbers too, and an
  // unreachable quoting the learned header as if it had been sent to `address`.
  void ForgeFromWhatWasLearned(std::uint32_t address) {
    const Probe& learned = *learned_;
    if (!IsLive(address)) {
      Send("learned-reply-other-address",
           IpPacket(address, scanner_, Relabelled(learned.message, kEchoReply, learned.sequence)));
      for (const std::uint16_t guess :
           {CountedSequence(address, learned), static_cast<std::uint16_t>(learned.sequence + 1),
            static_cast<std::uint16_t>(learned.sequence - 1), static_cast<std::uint16_t>(learned.sequence ^ 0x8000)})
        Send("learned-reply-guessed-sequence",
             IpPacket(address, scanner_, Relabelled(learned.message, kEchoReply, guess)));
    }
    Send(IsLive(address) ? "learned-unreachable-live-address" : "learned-unreachable-silent-address",
         Unreachable(address, HeaderOf(learned.message)));
  }

  // Everything here is about an address that does not answer; none of it may make a row.
  void ForgeAround(const Probe& probe) {
    const std::uint32_t from = probe.destination;
    const std::uint32_t other = OtherSilent(from);
    const Bytes right = Relabelled(probe.message, kEchoReply, probe.sequence);

    Send("reply-from-unasked-address", IpPacket(other, scanner_, right));
    Bytes otherIdentifier = right;
    Put16(otherIdentifier, 4, probe.identifier ^ 0x8001);
    Send("reply-wrong-identifier", IpPacket(from, scanner_, Relabelled(otherIdentifier, kEchoReply, probe.sequence)));
    Send("reply-wrong-sequence",
         IpPacket(from, scanner_, Relabelled(right, kEchoReply, CountedSequence(other, probe))));
    Bytes corrupted = right;
    corrupted.back() ^= 0x01;
    Send("reply-bad-checksum", IpPacket(from, scanner_, corrupted));
    Send("echo-request-not-reply", IpPacket(from, scanner_, Relabelled(right, kEchoRequest, probe.sequence)));
    Bytes nonzeroCode = right;
    nonzeroCode[1] = 1;
    Send("reply-nonzero-code", IpPacket(from, scanner_, Relabelled(nonzeroCode, kEchoReply, probe.sequence)));

    // Cut short: inside the header, and inside the data where the checksum no longer holds.
    for (const std::size_t length : {std::size_t{4}, std::size_t{7}, CutThatBreaksTheChecksum(right)})
      Send("reply-truncated", IpPacket(from, scanner_, Bytes(right.begin(), right.begin() + length)));

    // Oversized: every even-length prefix passes the checksum, the whole packet does not, so
    // only a reader that judges a cut-off read as if it were the packet would take it.
    Send("reply-oversized-1400", IpPacket(from, scanner_, Oversized(probe, 1400)));
    SendFragmented("reply-oversized-20000-fragmented", from, Oversized(probe, 20000));

    Send("unreachable-silent-address", Unreachable(from, HeaderOf(probe.message)));
  }

  static std::size_t CutThatBreaksTheChecksum(const Bytes& message) {
    for (std::size_t length = 40; length > 8; --length)
      if (Checksum(message.data(), length) != 0) return length;
    return 9;
  }

  static Bytes Oversized(const Probe& probe, std::size_t size) {
    Bytes message = Relabelled(probe.message, kEchoReply, probe.sequence);
    message.resize(size, 0xFF);  // 0xFFFF words leave a ones' complement sum as it is
    message[size - 2] = 0x00;
    message[size - 1] = 0x01;  // ...and this last word breaks it
    return message;
  }

  // The error quotes our request's IP header and the first 8 bytes of its ICMP message.
  Bytes Unreachable(std::uint32_t destination, const Bytes& quotedHeader) const {
    Bytes quoted = IpPacket(scanner_, destination, quotedHeader);
    Bytes message(8, 0);
    message[0] = kUnreachable;
    message[1] = kHostUnreachable;
    message.insert(message.end(), quoted.begin(), quoted.end());
    Put16(message, 2, Checksum(message.data(), message.size()));
    return IpPacket(router_, scanner_, message);
  }

  void Send(const std::string& kind, const Bytes& packet) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(scanner_);
    if (::sendto(sender_.Get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(packet.size()))
      ++sent_[kind];
    else
      ++sent_["send-failed-" + kind];
  }

  void SendFragmented(const std::string& kind, std::uint32_t source, const Bytes& message) {
    constexpr std::size_t kPiece = (kLinkMtu - kIpHeaderSize) / 8 * 8;
    const auto id = static_cast<std::uint16_t>(++fragmentId_);
    bool allSent = true;
    for (std::size_t offset = 0; offset < message.size(); offset += kPiece) {
      const std::size_t length = std::min(kPiece, message.size() - offset);
      const bool more = offset + length < message.size();
      const Bytes piece(message.begin() + static_cast<std::ptrdiff_t>(offset),
                        message.begin() + static_cast<std::ptrdiff_t>(offset + length));
      const Bytes packet =
          IpPacket(source, scanner_, piece, id, static_cast<std::uint16_t>((more ? 0x2000 : 0) | (offset / 8)));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(scanner_);
      allSent &= ::sendto(sender_.Get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                          sizeof to) == static_cast<ssize_t>(packet.size());
    }
    ++sent_[allSent ? kind : "send-failed-" + kind];
  }

  void SendDue() {
    const auto now = Clock::now();
    while (!later_.empty() && later_.front().first <= now) {
      Send("unreachable-after-answer", later_.front().second);
      later_.pop_front();
    }
  }

  std::uint32_t scanner_;
  std::uint32_t router_;
  std::set<std::uint32_t> live_;
  std::uint32_t own_;  // the address whose echoes this host sees
  Socket sniffer_;
  Socket sender_;
  std::optional<Probe> learned_;      // the latest echo to own_
  std::set<std::uint32_t> seenLive_;  // live addresses whose (dropped) first echo went by
  std::deque<std::pair<Clock::time_point, Bytes>> later_;
  std::map<std::string, long> sent_;
  long probes_ = 0;
  unsigned fragmentId_ = 0;
};

std::uint32_t ParseAddress(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) throw std::runtime_error("not an address: " + text);
  return ntohl(address.s_addr);
}

std::set<std::uint32_t> ReadLive(const char* file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(std::string("cannot read ") + file);
  std::set<std::uint32_t> live;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) live.insert(ParseAddress(line));
  return live;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: icmp-forger SCANNER ROUTER LIVE-FILE READY-FILE\n");
    return 2;
  }
  try {
    struct sigaction action {};
    action.sa_handler = OnStop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    Forger forger(ParseAddress(argv[1]), ParseAddress(argv[2]), ReadLive(argv[3]));
    std::ofstream(argv[4]) << "ready\n";
    forger.Run();
    forger.PrintCounts();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "icmp-forger: %s\n", error.what());
    return 1;
  }
  return 0;
}
