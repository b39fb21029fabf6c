#include "net/echo/IcmpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "net/echo/Prober.h"

namespace vantrel {
namespace {

// A datagram socket's identifier is its port, which the kernel chooses when the socket is bound
// and writes into every request; 0 when it cannot be had (no reply then matches).
std::uint16_t BindDatagram(int fd) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t size = sizeof local;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
    return 0;
  return ntohs(local.sin_port);
}

// On a raw socket a fresh random identifier for each socket keeps late replies to an earlier
// sweep out.
std::uint16_t RandomIdentifier() {
  std::random_device device;
  return static_cast<std::uint16_t>(device() & 0xFFFF);
}

}  // namespace

std::string IcmpUnavailableMessage(int datagramError, int rawError, const RawSockets& raw) {
  return std::string("Unable to get ping handle\n") + "ICMP datagram socket: " + std::strerror(datagramError) + "; " +
         raw.Attempt() + ": " + std::strerror(rawError) + ".\n" +
         "ping (ICMP エコー要求) を送る許可がありません。次のどちらかを行ってください。\n"
         "1. 一般ユーザーに ping を許可する (設定ファイルに書くので再起動後も有効です):\n"
         "   echo 'net.ipv4.ping_group_range = 0 2147483647' | sudo tee /etc/sysctl.d/60-vantrel-ping.conf"
         " && sudo sysctl --system\n"
         "2. " + raw.HowToAllow();
}

std::optional<IcmpSocket> IcmpSocket::OpenDatagram(int& error) {
  UniqueFd datagram(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (!datagram) {
    error = errno;
    return std::nullopt;
  }
  error = 0;
  const std::uint16_t identifier = BindDatagram(datagram.Get());
  IcmpSocket socket(std::move(datagram), Kind::Datagram, identifier);
  socket.Configure();
  return socket;
}

IcmpSocket IcmpSocket::Open(const RawSockets& raw) {
  int datagramError = 0;
  if (auto datagram = OpenDatagram(datagramError)) return std::move(*datagram);
  int rawError = 0;
  UniqueFd rawSocket = raw.OpenIcmp(rawError);
  if (rawSocket.Valid()) return Raw(std::move(rawSocket), RandomIdentifier());
  throw IcmpUnavailable(IcmpUnavailableMessage(datagramError, rawError, raw));
}

}  // namespace vantrel
