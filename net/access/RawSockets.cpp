#include "net/access/RawSockets.h"

#include <fcntl.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <span>
#include <utility>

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

// The helper sends its start message at once (it only opens its sockets first) and ends at once
// when its channel closes; one that does neither within this is stuck, and is not waited for.
constexpr int kHelperPromptnessMs = 5000;

// Waits for the helper to end, at most kHelperPromptnessMs, then ends it (SIGKILL always does).
void Reap(pid_t pid) {
  // A descriptor that polls readable once the process has ended (glibc 2.36's wrapper lacks C
  // linkage in C++, so the system call is made directly).
  const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (process) {
    pollfd ended{process.Get(), POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&ended, 1, kHelperPromptnessMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) (void)::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Reads the helper's start message, waiting kHelperPromptnessMs at most (ETIMEDOUT then).
std::optional<HelperStart> ReceiveStart(int channel, int& error) {
  std::array<std::uint8_t, kHelperRecordSize + 1> message{};
  pollfd readable{channel, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&readable, 1, kHelperPromptnessMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) {
    error = ready == 0 ? ETIMEDOUT : errno;
    return std::nullopt;
  }
  ssize_t length;
  do {
    length = ::recv(channel, message.data(), message.size(), MSG_DONTWAIT);
  } while (length < 0 && errno == EINTR);
  if (length < 0) {
    error = errno;
    return std::nullopt;
  }
  const auto start = ReadHelperStart(std::span(message.data(), static_cast<std::size_t>(length)));
  if (!start) error = EPROTO;  // the helper ended without a word, or said something else
  return start;
}

// Starts the helper with nothing but its channel: no arguments, an empty environment.
std::optional<HelperProcess> SpawnHelper(const std::filesystem::path& helper, int& error) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    error = errno;
    return std::nullopt;
  }
  UniqueFd ours(ends[0]);
  UniqueFd theirs(ends[1]);
  // dup2 onto the same number would leave close-on-exec set; move it out of the way first.
  if (theirs.Get() == kHelperChannel) {
    theirs = UniqueFd(::fcntl(theirs.Get(), F_DUPFD_CLOEXEC, kHelperChannel + 1));
    if (!theirs.Valid()) {
      error = errno;
      return std::nullopt;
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
    return std::nullopt;
  }
  theirs.Reset();  // so that the helper's end closes when it exits
  // Little room for requests between us and the helper (about three messages): requests wait
  // here, where the sweep sees them wait, rather than unseen in the channel while the helper
  // keeps a slower pace.
  const int sendBuffer = static_cast<int>(2 * kMostHelperMessageSize);
  (void)::setsockopt(ours.Get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  const auto start = ReceiveStart(ours.Get(), error);
  if (start && start->version != kHelperProtocolVersion) {
    ours.Reset();
    Reap(pid);
    throw HelperVersionMismatch(helper, start->version);
  }
  const int flags = ::fcntl(ours.Get(), F_GETFL);
  const bool nonBlocking = flags >= 0 && ::fcntl(ours.Get(), F_SETFL, flags | O_NONBLOCK) == 0;
  if (!start || start->icmpError != 0 || !nonBlocking) {
    if (start && start->icmpError != 0) error = start->icmpError;
    if (start && start->icmpError == 0) error = errno;
    ours.Reset();
    if (!start && error == ETIMEDOUT) (void)::kill(pid, SIGKILL);  // stuck: not waited for again
    Reap(pid);
    return std::nullopt;
  }
  error = 0;
  return HelperProcess(std::move(ours), pid, *start);
}

}  // namespace

namespace {

// socket() when a sweep needs one.
class DirectSockets final : public RawSockets {
 public:
  RawSocket OpenIcmp() const override {
    RawSocket socket;
    socket.fd = OpenRawIcmp(socket.error);
    return socket;
  }
  RawSocket OpenPacket() const override {
    RawSocket socket;
    socket.fd = OpenRawPacket(socket.error);
    return socket;
  }
};

// Sockets opened while the process held CAP_NET_RAW, handed out as duplicates.
class HeldSockets final : public RawSockets {
 public:
  HeldSockets(RawSocket icmp, RawSocket packet) : icmp_(std::move(icmp)), packet_(std::move(packet)) {}

  RawSocket OpenIcmp() const override { return Copy(icmp_); }
  RawSocket OpenPacket() const override { return Copy(packet_); }

 private:
  static RawSocket Copy(const RawSocket& held) {
    RawSocket socket;
    socket.fd = Duplicate(held.fd, held.error, socket.error);
    return socket;
  }

  RawSocket icmp_;
  RawSocket packet_;
};

// vantrel-icmp-helper, which keeps its sockets to itself.
class HelperSockets final : public RawSockets {
 public:
  explicit HelperSockets(std::filesystem::path helper) : helper_(std::move(helper)) {}

  bool ThroughHelperProcess() const override { return true; }
  RawSocket OpenIcmp() const override { return {UniqueFd(), EPERM}; }
  RawSocket OpenPacket() const override { return {UniqueFd(), EPERM}; }
  StartedHelper StartHelper() const override {
    int error = 0;
    std::optional<HelperProcess> process = SpawnHelper(helper_, error);
    return {std::move(process), error};
  }
  std::string Attempt() const override { return "raw ICMP socket from " + helper_.string(); }
  std::string HowToAllow() const override {
    return "ヘルパーに CAP_NET_RAW を与える (パッケージから入れたときは sudo apt install --reinstall vantrel"
           " でも与えられます。vantrel 本体には与えないでください):\n"
           "   sudo setcap cap_net_raw+ep " +
           helper_.string();
  }

 private:
  std::filesystem::path helper_;
};

}  // namespace

const RawSockets& RawSockets::Direct() {
  static const DirectSockets direct;
  return direct;
}

std::shared_ptr<const RawSockets> RawSockets::HoldNow() {
  RawSocket icmp;
  RawSocket packet;
  icmp.fd = OpenRawIcmp(icmp.error);
  packet.fd = OpenRawPacket(packet.error);
  ForceBuffers(icmp.fd, true);
  ForceBuffers(packet.fd, false);
  return std::make_shared<const HeldSockets>(std::move(icmp), std::move(packet));
}

std::shared_ptr<const RawSockets> RawSockets::ThroughHelper(std::filesystem::path helper) {
  return std::make_shared<const HelperSockets>(std::move(helper));
}

StartedHelper RawSockets::StartHelper() const { return {std::nullopt, EPERM}; }

HelperVersionMismatch::HelperVersionMismatch(const std::filesystem::path& helper, int version)
    : std::runtime_error(helper.string() + " speaks version " + std::to_string(version) +
                         " of the helper protocol; this program speaks version " +
                         std::to_string(kHelperProtocolVersion) +
                         ". Install the helper of the same Vantrel release as the program "
                         "(sudo apt install --reinstall vantrel), or run the program from a build folder "
                         "that holds its own vantrel-icmp-helper.") {}

HelperProcess::HelperProcess(UniqueFd channel, int pid, HelperStart start)
    : channel_(std::move(channel)), pid_(pid), start_(start) {}

HelperProcess::HelperProcess(HelperProcess&& other) noexcept
    : channel_(std::move(other.channel_)), pid_(std::exchange(other.pid_, -1)), start_(other.start_) {}

HelperProcess::~HelperProcess() {
  channel_.Reset();  // the helper exits when its channel closes
  if (pid_ > 0) Reap(pid_);
}

std::string RawSockets::Attempt() const { return "raw ICMP socket"; }

std::string RawSockets::HowToAllow() const {
  return "CAP_NET_RAW を持たせてプログラムを実行する (sudo で root として実行するなど)。";
}

}  // namespace vantrel
