/*
 * Lays out an IPv4 header by hand in front of a finished ICMP echo, giving one 84-byte datagram
 * (20 + 64), and picks the random start for the identification numbers such headers carry.
 */
#include "net/wire/EchoDatagram.h"

#include <algorithm>
#include <random>
#include <span>

#include "base/ByteOrder.h"

namespace vantrel {
namespace {

constexpr std::uint8_t kVersionAndLength = 0x45;  // IPv4, five 32-bit words of header
constexpr std::uint16_t kDontFragment = 0x4000;   // flags and fragment offset 0
constexpr std::uint8_t kProtocolIcmp = 1;

}  // namespace

EchoDatagram BuildEchoDatagram(Ipv4Address source, Ipv4Address destination, std::uint16_t identification,
                               const EchoPacket& echo) {
  EchoDatagram datagram{};
  datagram[0] = kVersionAndLength;
  datagram[1] = static_cast<std::uint8_t>(kEchoTypeOfService);
  WriteBigEndian16(datagram, 2, static_cast<std::uint16_t>(kEchoDatagramSize));
  WriteBigEndian16(datagram, 4, identification);
  WriteBigEndian16(datagram, 6, kDontFragment);
  datagram[8] = static_cast<std::uint8_t>(kEchoTimeToLive);
  datagram[9] = kProtocolIcmp;
  WriteBigEndian32(datagram, 12, source.Value());
  WriteBigEndian32(datagram, 16, destination.Value());
  // Comes after the other header fields are written, while bytes 10-11 are still zero, as the
  // checksum covers the whole header. The echo has its own checksum and is left out.
  WriteBigEndian16(datagram, 10, InternetChecksum(std::span(datagram).first(kIpv4HeaderSize)));
  std::copy(echo.begin(), echo.end(), datagram.begin() + kIpv4HeaderSize);
  return datagram;
}

Ipv4Identifications::Ipv4Identifications() {
  std::random_device device;
  // Keeps 16 random bits; Next() wraps from 65535 to 0.
  next_ = static_cast<std::uint16_t>(device() & 0xFFFF);
}

}  // namespace vantrel
