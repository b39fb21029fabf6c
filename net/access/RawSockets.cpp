#include "net/access/RawSockets.h"

#include <fcntl.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "net/access/IcmpHelperProtocol.h"

namespace vantrel {
namespace {

UniqueFd OpenRawIcmp(int& error) {
  UniqueFd fd(::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP));
  error = fd.Valid() ? 0 : errno;
  return fd;
}

// Protocol 0: the socket receives nothing until it is bound to ARP on one interface.
UniqueFd OpenRawPacket(int& error) {
  UniqueFd fd(::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  error = fd.Valid() ? 0 : errno;
  return fd;
}

// Buffers as large as the sweep wants (4 MiB, as IcmpSocket and ArpSocket ask for), forced past
// the system's limit while the process still may (CAP_NET_ADMIN); the duplicates keep them.
constexpr int kHeldBufferBytes = 4 * 1024 * 1024;

void ForceBuffers(const UniqueFd& fd, bool send) {
  if (!fd.Valid()) return;
  (void)::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &kHeldBufferBytes, sizeof kHeldBufferBytes);
  if (send) (void)::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUFFORCE, &kHeldBufferBytes, sizeof kHeldBufferBytes);
}

UniqueFd Duplicate(const UniqueFd& held, int heldError, int& error) {
  if (!held.Valid()) {
    error = heldError;
    return UniqueFd();
  }
  UniqueFd copy(::fcntl(held.Get(), F_DUPFD_CLOEXEC, 0));
  error = copy.Valid() ? 0 : errno;
  return copy;
}

// Reads the helper's one message: its errno and, on success, the socket.
UniqueFd ReceiveSocket(int channel, int& error) {
  int reported = 0;
  iovec part{&reported, sizeof reported};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t length;
  do {
    length = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
  } while (length < 0 && errno == EINTR);
  UniqueFd received;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    received.Reset(fd);
  }
  if (length != static_cast<ssize_t>(sizeof reported)) {
    error = length < 0 ? errno : EPROTO;  // the helper ended without a word
    return UniqueFd();
  }
  if (reported != 0 || !received.Valid()) {
    error = reported != 0 ? reported : EPROTO;
    return UniqueFd();
  }
  // The helper cannot know how we read; it made a plain blocking socket.
  const int flags = ::fcntl(received.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(received.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    error = errno;
    return UniqueFd();
  }
  error = 0;
  return received;
}

// Starts the helper with nothing but its channel: no arguments, an empty environment.
UniqueFd AskHelper(const std::filesystem::path& helper, int& error) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    error = errno;
    return UniqueFd();
  }
  UniqueFd ours(ends[0]);
  UniqueFd theirs(ends[1]);
  // dup2 onto the same number would leave close-on-exec set; move it out of the way first.
  if (theirs.Get() == kHelperChannel) {
    theirs = UniqueFd(::fcntl(theirs.Get(), F_DUPFD_CLOEXEC, kHelperChannel + 1));
    if (!theirs.Valid()) {
      error = errno;
      return UniqueFd();
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.Get(), kHelperChannel);
  const std::string program = helper.string();
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  char* const environment[] = {nullptr};
  pid_t pid = -1;
  const int spawnError = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment);
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) {
    error = spawnError;
    return UniqueFd();
  }
  theirs.Reset();  // so that the helper's end closes when it exits
  UniqueFd socket = ReceiveSocket(ours.Get(), error);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return socket;
}

}  // namespace

RawSockets::RawSockets(Key, Kind kind, UniqueFd icmp, int icmpError, UniqueFd packet, int packetError,
                       std::filesystem::path helper)
    : kind_(kind),
      icmp_(std::move(icmp)),
      packet_(std::move(packet)),
      icmpError_(icmpError),
      packetError_(packetError),
      helper_(std::move(helper)) {}

const RawSockets& RawSockets::Direct() {
  static const RawSockets direct(Key(), Kind::Direct, UniqueFd(), 0, UniqueFd(), 0, {});
  return direct;
}

std::shared_ptr<const RawSockets> RawSockets::HoldNow() {
  int icmpError = 0;
  int packetError = 0;
  UniqueFd icmp = OpenRawIcmp(icmpError);
  UniqueFd packet = OpenRawPacket(packetError);
  ForceBuffers(icmp, true);
  ForceBuffers(packet, false);
  return std::make_shared<const RawSockets>(Key(), Kind::Held, std::move(icmp), icmpError, std::move(packet),
                                            packetError, std::filesystem::path());
}

std::shared_ptr<const RawSockets> RawSockets::ThroughHelper(std::filesystem::path helper) {
  return std::make_shared<const RawSockets>(Key(), Kind::Helper, UniqueFd(), 0, UniqueFd(), 0, std::move(helper));
}

UniqueFd RawSockets::OpenIcmp(int& error) const {
  switch (kind_) {
    case Kind::Direct:
      return OpenRawIcmp(error);
    case Kind::Held:
      return Duplicate(icmp_, icmpError_, error);
    case Kind::Helper:
      return AskHelper(helper_, error);
  }
  return UniqueFd();
}

UniqueFd RawSockets::OpenPacket(int& error) const {
  switch (kind_) {
    case Kind::Direct:
      return OpenRawPacket(error);
    case Kind::Held:
      return Duplicate(packet_, packetError_, error);
    case Kind::Helper:
      error = EPERM;  // the helper opens nothing but the ICMP socket
      return UniqueFd();
  }
  return UniqueFd();
}

std::string RawSockets::Attempt() const {
  if (kind_ == Kind::Helper) return "raw ICMP socket from " + helper_.string();
  return "raw ICMP socket";
}

std::string RawSockets::HowToAllow() const {
  if (kind_ == Kind::Helper)
    return "ヘルパーに CAP_NET_RAW を与える (パッケージから入れたときは sudo apt install --reinstall vantrel"
           " でも与えられます。vantrel 本体には与えないでください):\n"
           "   sudo setcap cap_net_raw+ep " + helper_.string();
  return "CAP_NET_RAW を持たせてプログラムを実行する (sudo で root として実行するなど)。";
}

}  // namespace vantrel
