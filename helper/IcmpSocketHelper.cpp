// vantrel-icmp-helper: the one part of Vantrel that is ever given CAP_NET_RAW (setcap
// cap_net_raw+ep, or set-user-ID root where file capabilities cannot be set). It is a small
// prober service: no Qt, no use of the environment, no arguments. Started with its channel as
// descriptor 3 (net/wire/IcmpHelperProtocol.h), it opens a raw ICMP socket and a packet socket
// for ARP and sets them up, as the user who started it (set-user-ID, its file-system user is that
// user's, so the sockets are that user's to the firewall and the routing rules); then it becomes
// that user for good, gives up every capability (sockets already open keep working) and forbids
// itself new privileges. Only then does it read its settings and requests. It builds every
// packet itself (echoes keyed with a secret it draws, ARP requests only on its own directly
// connected links and only to addresses whose route for that user is an ordinary one on that
// link, and an echo to a neighbour that answered its ARP as an Ethernet frame straight to that
// MAC unless the administrator turned frames off, so the kernel's neighbour table is left alone)
// and hands back only what answers its own probes. No socket of it ever leaves it.
#include <arpa/inet.h>
#include <linux/capability.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "base/UniqueFd.h"
#include "helper/HelperSettings.h"
#include "helper/OnLinkNets.h"
#include "helper/ProbeService.h"
#include "net/wire/AddressEvents.h"
#include "net/wire/Capabilities.h"
#include "net/wire/EchoKey.h"
#include "net/wire/IcmpHelperProtocol.h"
#include "net/wire/IcmpSocket.h"
#include "net/wire/OnLinkRoutes.h"

namespace {

using vantrel::UniqueFd;

// The channel must be the program's end of a sequenced-packet socket pair.
bool IsChannel(int fd) {
  int domain = 0;
  int type = 0;
  socklen_t size = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX) return false;
  size = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET;
}

// Buffers for bursts of replies, forced past the system's limit where the helper may (set-user-ID
// root); IcmpSocket asks for them too, within the limit, where it may not.
void ForceReceiveBuffer(int fd) {
  constexpr int kBytes = 4 * 1024 * 1024;
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kBytes, sizeof kBytes);
}

// Set-user-ID or set-group-ID: the real user and group for good, checked. Then no capability at
// all, and no new privileges for anything this process could ever run.
bool DropPrivileges() {
  uid_t realUser, effectiveUser, savedUser;
  gid_t realGroup, effectiveGroup, savedGroup;
  if (::getresuid(&realUser, &effectiveUser, &savedUser) != 0 ||
      ::getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0)
    return false;
  if (effectiveGroup != realGroup || savedGroup != realGroup) {
    if (::setresgid(realGroup, realGroup, realGroup) != 0) return false;
  }
  if (effectiveUser != realUser || savedUser != realUser) {
    if (::setresuid(realUser, realUser, realUser) != 0) return false;
  }
  if (::getresuid(&realUser, &effectiveUser, &savedUser) != 0 || effectiveUser != realUser || savedUser != realUser ||
      ::getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0 || effectiveGroup != realGroup ||
      savedGroup != realGroup)
    return false;
  try {
    vantrel::DropAllCapabilities(vantrel::BoundingSet::Drop);
  } catch (const std::exception&) {
    return false;
  }
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && !vantrel::HasCapability(CAP_NET_RAW);
}

std::optional<std::uint16_t> RandomIdentifier() {
  std::uint16_t identifier = 0;
  if (::getrandom(&identifier, sizeof identifier, 0) != static_cast<ssize_t>(sizeof identifier)) return std::nullopt;
  return identifier;
}

bool SendStart(const vantrel::HelperStart& start) {
  const vantrel::HelperRecord record = vantrel::WriteHelperStart(start);
  return ::send(vantrel::kHelperChannel, record.data(), record.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(record.size());
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1 || !IsChannel(vantrel::kHelperChannel)) return vantrel::kHelperMisused;

  // Set-user-ID root: the sockets are made the real user's (a socket belongs to the file-system
  // user that makes it), so that uid-based firewall and routing rules see that user in them.
  (void)::setfsuid(::getuid());
  UniqueFd icmp(::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP));
  const int icmpError = icmp.Valid() ? 0 : errno;
  // Unbound, for ARP on every interface: each reply says which interface it came in on.
  UniqueFd packet(::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ARP)));
  if (icmp.Valid()) ForceReceiveBuffer(icmp.Get());
  if (packet.Valid()) ForceReceiveBuffer(packet.Get());
  if (!DropPrivileges()) return 1;

  // Joined before the links are read, so that no change after the reading goes unseen.
  vantrel::helper::LinkNews news;
  news.events = vantrel::AddressEvents::Open(vantrel::AddressEvents::News::AddressesAndRoutes);
  news.readNets = vantrel::helper::ReadOnLinkNets;
  news.routes = vantrel::OnLinkRoutes::Open(::getuid());
  std::vector<vantrel::EthernetSubnet> nets = vantrel::helper::ReadOnLinkNets();
  const vantrel::helper::HelperSettings settings = vantrel::helper::ReadHelperSettings(VANTREL_HELPER_SETTINGS_FILE);
  if (!icmp.Valid()) {
    SendStart({icmpError, false});
    return 1;
  }
  const auto identifier = RandomIdentifier();
  if (!identifier) return 1;
  try {
    vantrel::EchoKey key = vantrel::EchoKey::Draw();
    const bool arp = packet.Valid() && !nets.empty();
    if (!SendStart({0, arp, vantrel::kHelperProtocolVersion, arp && settings.frames})) return 1;
    vantrel::helper::ProbeService service(vantrel::kHelperChannel,
                                          vantrel::IcmpSocket::Raw(std::move(icmp), *identifier), std::move(packet),
                                          std::move(nets), key, std::move(news), settings);
    return service.Run();
  } catch (const std::exception&) {
    return 1;
  }
}
