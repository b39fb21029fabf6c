// Talks to vantrel-icmp-helper as the program does, but looks at everything it gets: started
// with a socket pair as descriptor 3, no arguments and an empty environment, the helper must
// never pass a descriptor (every message is read with room for SCM_RIGHTS), and must exit with
// kHelperMisused on any malformed message.
//
//   helper-client HELPER start              prints "icmp-error N arp B" from the start message
//   helper-client HELPER malformed NAME A   sends the malformed message NAME (each begins with a
//                                           well-formed echo request to A) and prints the
//                                           helper's exit status; NAME "list" prints the names
//   helper-client HELPER echo A...          asks for one echo to each address and prints each
//                                           event ("answered A 0", "refused A 0", ...) until
//                                           every address has one or 3 s have passed
//   helper-client HELPER flood A SECONDS    asks for echoes to A as fast as the channel takes
//                                           them (every attempt, again and again) for SECONDS
//                                           and prints "asked N answered M refused R"
// Exit status 3 when a descriptor arrived or the helper broke the protocol.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/UniqueFd.h"
#include "net/wire/IcmpHelperProtocol.h"

namespace {

using vantrel::UniqueFd;
using Bytes = std::vector<std::uint8_t>;

constexpr int kProtocolBroken = 3;

struct Helper {
  UniqueFd channel;
  pid_t pid = -1;
};

std::optional<Helper> Start(const char* path) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  Helper helper{UniqueFd(ends[0]), -1};
  UniqueFd theirs(ends[1]);
  if (theirs.Get() == vantrel::kHelperChannel) theirs = UniqueFd(::fcntl(theirs.Get(), F_DUPFD_CLOEXEC, 10));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.Get(), vantrel::kHelperChannel);
  char* const argv[] = {const_cast<char*>(path), nullptr};
  char* const environment[] = {nullptr};
  const int error = ::posix_spawn(&helper.pid, path, &actions, nullptr, argv, environment);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::nullopt;
  return helper;
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One message, with room for descriptors; nullopt at the end of the channel. Exits with
// kProtocolBroken when a descriptor came along.
std::optional<Bytes> Receive(int channel) {
  Bytes message(vantrel::kMostHelperMessageSize + 1);
  iovec part{message.data(), message.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 16)> control{};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  header.msg_control = control.data();
  header.msg_controllen = control.size();
  ssize_t length;
  do {
    length = ::recvmsg(channel, &header, MSG_CMSG_CLOEXEC);
  } while (length < 0 && errno == EINTR);
  if (header.msg_controllen != 0 || (header.msg_flags & MSG_CTRUNC)) {
    std::printf("descriptor passed\n");
    std::exit(kProtocolBroken);
  }
  if (length <= 0) return std::nullopt;
  message.resize(static_cast<std::size_t>(length));
  return message;
}

Bytes Record(std::uint8_t kind, std::uint8_t attempt, std::uint32_t address) {
  Bytes record(vantrel::kHelperRecordSize, 0);
  record[0] = kind;
  record[1] = attempt;
  for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<std::uint8_t>(address >> (24 - 8 * i));
  return record;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Malformed messages, each led by a well-formed echo request to `live`: the helper must send
// nothing for any of them, not even that echo.
std::map<std::string, Bytes> MalformedMessages(std::uint32_t live) {
  const Bytes echo = Record(1, 0, live);
  Bytes reserved = Record(1, 0, live);
  reserved[2] = 1;
  Bytes withMac = Record(2, 0, live);
  withMac[8] = 0x02;
  Bytes tooMany;
  for (std::size_t i = 0; i <= vantrel::kMostRecordsPerMessage; ++i) tooMany = Join({tooMany, echo});
  return {
      {"ragged", Join({echo, Bytes(3, 0)})},
      {"unknown-kind", Join({echo, Record(9, 0, live)})},
      {"start-record", Join({echo, Record(0x80, 0, 0)})},
      {"reserved-bytes", Join({echo, reserved})},
      {"mac-in-request", Join({echo, withMac})},
      {"empty", Bytes()},
      {"first-version-record", Bytes(echo.begin(), echo.begin() + 8)},
      {"attempt-too-high", Join({echo, Record(1, vantrel::kHelperMostAttempts, live)})},
      {"arp-with-attempt", Join({echo, Record(2, 1, live)})},
      {"too-many-records", tooMany},
      {"descriptor-attached", echo},  // sent with a descriptor (SCM_RIGHTS)
  };
}

bool SendMessage(int channel, const Bytes& message, bool withDescriptor) {
  iovec part{const_cast<std::uint8_t*>(message.data()), message.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  const UniqueFd attached(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (withDescriptor) {
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    const int fd = attached.Get();
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  return ::sendmsg(channel, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

std::uint32_t Address(const char* text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text, &address) != 1) {
    std::fprintf(stderr, "not an address: %s\n", text);
    std::exit(2);
  }
  return ntohl(address.s_addr);
}

// The start message, checked; prints it.
bool ReadStart(int channel) {
  const auto message = Receive(channel);
  const auto start = message ? vantrel::ReadHelperStart(*message) : std::nullopt;
  if (!start) return false;
  if (start->version != vantrel::kHelperProtocolVersion) {
    std::printf("version %d\n", start->version);
    return false;
  }
  std::printf("icmp-error %d arp %d\n", start->icmpError, start->arp ? 1 : 0);
  return true;
}

int Malformed(Helper& helper, const std::string& name, std::uint32_t live) {
  const auto messages = MalformedMessages(live);
  const auto found = messages.find(name);
  if (found == messages.end()) return 2;
  if (!ReadStart(helper.channel.Get())) return kProtocolBroken;
  (void)SendMessage(helper.channel.Get(), found->second, name == "descriptor-attached");
  // Nothing may come back: the helper exits, and its end closes.
  pollfd watch{helper.channel.Get(), POLLIN, 0};
  if (::poll(&watch, 1, 10000) <= 0) {
    std::printf("still running\n");
    ::kill(helper.pid, SIGKILL);
    return kProtocolBroken;
  }
  if (Receive(helper.channel.Get())) return kProtocolBroken;
  std::printf("exit %d\n", Wait(helper.pid));
  helper.pid = -1;
  return 0;
}

const char* EventName(vantrel::HelperEventKind kind) {
  switch (kind) {
    case vantrel::HelperEventKind::EchoAnswered:
      return "answered";
    case vantrel::HelperEventKind::EchoErrorQuoted:
      return "error";
    case vantrel::HelperEventKind::EchoRefused:
      return "refused";
    case vantrel::HelperEventKind::ArpAnswered:
      return "arp-answered";
    case vantrel::HelperEventKind::ArpRefused:
      return "arp-refused";
    case vantrel::HelperEventKind::ArpConflict:
      return "arp-conflict";
    case vantrel::HelperEventKind::ArpUnusable:
      return "arp-unusable";
  }
  return "?";
}

int Echo(Helper& helper, const std::vector<std::uint32_t>& addresses) {
  if (!ReadStart(helper.channel.Get())) return kProtocolBroken;
  Bytes message;
  for (const std::uint32_t address : addresses) message = Join({message, Record(1, 0, address)});
  if (!SendMessage(helper.channel.Get(), message, false)) return kProtocolBroken;
  std::set<std::uint32_t> open(addresses.begin(), addresses.end());
  while (!open.empty()) {
    pollfd watch{helper.channel.Get(), POLLIN, 0};
    if (::poll(&watch, 1, 3000) <= 0) break;
    const auto received = Receive(helper.channel.Get());
    const auto events = received ? vantrel::ReadHelperEvents(*received) : std::nullopt;
    if (!events) return kProtocolBroken;
    for (const vantrel::HelperEvent& event : *events) {
      std::printf("%s %s %d\n", EventName(event.kind), event.address.ToString().c_str(), event.attempt);
      open.erase(event.address.Value());
    }
  }
  return 0;
}

// Reads every event waiting, counting them; false when the helper broke the protocol.
bool CountEvents(int channel, int& answered, int& refused) {
  while (true) {
    pollfd watch{channel, POLLIN, 0};
    if (::poll(&watch, 1, 0) <= 0) return true;
    const auto received = Receive(channel);
    const auto events = received ? vantrel::ReadHelperEvents(*received) : std::nullopt;
    if (!events) return false;
    for (const vantrel::HelperEvent& event : *events) {
      if (event.kind == vantrel::HelperEventKind::EchoAnswered) ++answered;
      if (event.kind == vantrel::HelperEventKind::EchoRefused) ++refused;
    }
  }
}

int Flood(Helper& helper, std::uint32_t address, int seconds) {
  if (!ReadStart(helper.channel.Get())) return kProtocolBroken;
  Bytes message;
  for (std::size_t i = 0; i < vantrel::kMostRecordsPerMessage; ++i)
    message = Join({message, Record(1, static_cast<std::uint8_t>(i % vantrel::kHelperMostAttempts), address)});
  const int channel = helper.channel.Get();
  (void)::fcntl(channel, F_SETFL, ::fcntl(channel, F_GETFL) | O_NONBLOCK);
  long asked = 0;
  int answered = 0;
  int refused = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (::send(channel, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size()))
      asked += static_cast<long>(vantrel::kMostRecordsPerMessage);
    if (!CountEvents(channel, answered, refused)) return kProtocolBroken;
    pollfd watch{channel, POLLIN | POLLOUT, 0};
    (void)::poll(&watch, 1, 10);
  }
  ::usleep(500000);  // the last answers
  if (!CountEvents(channel, answered, refused)) return kProtocolBroken;
  std::printf("asked %ld answered %d refused %d\n", asked, answered, refused);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: helper-client HELPER start | malformed NAME ADDRESS | echo ADDRESS... | flood ADDRESS SECONDS\n");
    return 2;
  }
  const std::string mode = argv[2];
  if (mode == "malformed" && argc == 4 && std::string(argv[3]) == "list") {
    for (const auto& [name, bytes] : MalformedMessages(0)) std::printf("%s\n", name.c_str());
    return 0;
  }
  auto helper = Start(argv[1]);
  if (!helper) return 2;
  int status = 2;
  if (mode == "start") {
    status = ReadStart(helper->channel.Get()) ? 0 : kProtocolBroken;
  } else if (mode == "malformed" && argc == 5) {
    status = Malformed(*helper, argv[3], Address(argv[4]));
  } else if (mode == "echo") {
    std::vector<std::uint32_t> addresses;
    for (int i = 3; i < argc; ++i) addresses.push_back(Address(argv[i]));
    status = Echo(*helper, addresses);
  } else if (mode == "flood" && argc == 5) {
    status = Flood(*helper, Address(argv[3]), std::atoi(argv[4]));
  }
  helper->channel.Reset();
  if (helper->pid > 0) Wait(helper->pid);
  return status;
}
