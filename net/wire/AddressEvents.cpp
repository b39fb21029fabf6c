/*
 * Open joins the kernel's routing multicast groups, and Drain empties the socket's queue, noting
 * only that messages came, not what they said.
 */
#include "net/wire/AddressEvents.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace vantrel {

std::optional<AddressEvents> AddressEvents::Open(News news) {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd) return std::nullopt;
  // nl_pid stays zero, so the kernel picks a free id for each socket.
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
  if (news == News::AddressesAndRoutes) local.nl_groups |= RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_RULE;
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return std::nullopt;
  return AddressEvents(std::move(fd));
}

bool AddressEvents::Drain() {
  bool changed = false;
  // A longer message is cut by recv, which does not change the result, as the bytes are not looked
  // at.
  alignas(nlmsghdr) std::array<char, 8192> buffer;
  while (true) {
    const ssize_t length = ::recv(fd_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (length > 0) {
      changed = true;
      continue;
    }
    // ENOBUFS: the socket overflowed and messages were lost; the caller looks again anyway.
    if (length < 0 && errno == ENOBUFS) {
      changed = true;
      continue;
    }
    if (length < 0 && errno == EINTR) continue;
    // Reached when the queue is empty (EAGAIN), and also on a zero length or another error.
    return changed;
  }
}

}  // namespace vantrel
