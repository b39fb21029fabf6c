/*
 * Opens the sweep's sockets, trying the unprivileged way first for ICMP and keeping the error of
 * each attempt, so that the exception can report both.
 */
#include "net/echo/SweepSockets.h"

#include <cstring>
#include <utility>

#include "net/seams/Prober.h"

namespace vantrel {

std::string IcmpUnavailableMessage(int datagramError, int rawError, const RawSockets& raw) {
  return std::string("Unable to get ping handle\n") + "ICMP datagram socket: " + std::strerror(datagramError) + "; " +
         raw.Attempt() + ": " + std::strerror(rawError) + ".\n" +
         "ping (ICMP エコー要求) を送る許可がありません。次のどちらかを行ってください。\n"
         "1. 一般ユーザーに ping を許可する (設定ファイルに書くので再起動後も有効です):\n"
         "   echo 'net.ipv4.ping_group_range = 0 2147483647' | sudo tee /etc/sysctl.d/60-vantrel-ping.conf"
         " && sudo sysctl --system\n"
         "2. " +
         raw.HowToAllow();
}

IcmpSocket OpenIcmpSocket(const RawSockets& raw) {
  int datagramError = 0;
  if (auto datagram = IcmpSocket::OpenDatagram(datagramError)) return std::move(*datagram);
  // Reached only when the datagram socket was refused, so raw access is not asked for needlessly.
  RawSocket rawSocket = raw.OpenIcmp();
  if (rawSocket.fd.Valid()) return IcmpSocket::Raw(std::move(rawSocket.fd));
  throw IcmpUnavailable(IcmpUnavailableMessage(datagramError, rawSocket.error, raw));
}

std::optional<ArpSocket> OpenArpSocket(int interfaceIndex, const RawSockets& raw) {
  RawSocket packet = raw.OpenPacket();
  // Unlike ICMP, a missing packet socket is no exception: the caller gets nullopt and must do
  // without ARP.
  if (!packet.fd.Valid()) return std::nullopt;
  return ArpSocket::Bind(std::move(packet.fd), interfaceIndex);
}

}  // namespace vantrel
