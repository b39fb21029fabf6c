// vantrel-icmp-helper: opens one raw ICMP socket and hands it to the program that started it, then
// exits. It is the only part of Vantrel that is ever given CAP_NET_RAW (setcap cap_net_raw+ep), so
// it is kept as small as it can be: no Qt, no library of ours, no use of the environment, no
// arguments, no input. There is nothing it can be told to do besides opening that one socket, and
// it gives up its capabilities before it talks to anyone. See net/access/IcmpHelperProtocol.h.
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/access/IcmpHelperProtocol.h"

namespace {

// Effective, permitted and inheritable sets all emptied; lowering needs no privilege.
bool DropCapabilities() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capset, &header, data) == 0;
}

bool IsUnixSocket(int fd) {
  int domain = 0;
  socklen_t size = sizeof domain;
  return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX;
}

bool Send(int channel, int error, int socket) {
  msghdr message{};
  iovec part{&error, sizeof error};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (socket >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* attached = CMSG_FIRSTHDR(&message);
    attached->cmsg_level = SOL_SOCKET;
    attached->cmsg_type = SCM_RIGHTS;
    attached->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(attached), &socket, sizeof socket);
  }
  return ::sendmsg(channel, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof error);
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1 || !IsUnixSocket(vantrel::kHelperChannel)) return vantrel::kHelperMisused;
  const int socket = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  const int error = socket < 0 ? errno : 0;
  if (!DropCapabilities()) return 1;
  return Send(vantrel::kHelperChannel, error, socket) && socket >= 0 ? 0 : 1;
}
