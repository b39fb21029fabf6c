// The query socket on loopback: datagrams sent in batches, and the ICMP refusals read back.
// CTest runs it with the name service's tests, inside their testbed; nothing leaves loopback.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "net/names/UdpSocket.h"

namespace vantrel {
namespace {

// Many datagrams leave in few system calls, every one of them, in order; one the kernel refuses
// stops the batch there and is reported, and the rest can follow.
TEST(UdpSocketTest, SendManySendsEveryDatagramInOrderAndStopsAtARefusal) {
  const Ipv4Address loopback(0x7F000001u);
  const UdpSocket receiver(loopback);
  const UdpSocket sender(loopback);
  // More than one call's worth, with a datagram to port 0 (refused: EINVAL) among them.
  constexpr std::size_t kCount = 150;
  constexpr std::size_t kRefused = 100;
  std::vector<std::vector<std::uint8_t>> payloads;
  std::vector<UdpSocket::Outgoing> batch;
  for (std::size_t i = 0; i < kCount; ++i) payloads.push_back({static_cast<std::uint8_t>(i), 0xAB});
  for (std::size_t i = 0; i < kCount; ++i)
    batch.push_back({loopback, i == kRefused ? std::uint16_t{0} : receiver.LocalPort(), payloads[i]});

  const UdpSocket::BatchOutcome first = sender.SendMany(batch);
  EXPECT_EQ(first.sent, kRefused);
  EXPECT_EQ(first.stopped, UdpSocket::SendOutcome::Failed);
  const UdpSocket::BatchOutcome rest = sender.SendMany(std::span(batch).subspan(kRefused + 1));
  EXPECT_EQ(rest.sent, kCount - kRefused - 1);
  EXPECT_EQ(rest.stopped, UdpSocket::SendOutcome::Sent);

  std::vector<std::vector<std::uint8_t>> arrived;
  while (const auto datagram = receiver.Receive()) {
    EXPECT_EQ(datagram->from, loopback);
    EXPECT_EQ(datagram->fromPort, sender.LocalPort());
    arrived.push_back(datagram->bytes);
  }
  std::vector<std::vector<std::uint8_t>> expected = payloads;
  expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(kRefused));
  EXPECT_EQ(arrived, expected);
  EXPECT_EQ(sender.SendMany({}).sent, 0u);
}

// With refusals reported, every "port unreachable" that comes back is also left as the socket's
// pending error, which fails the next send to any address once. Datagrams to a port where
// nothing listens, each followed by one to a listening port: no datagram to the listening port
// is refused, and each refusal is read back with what it quotes.
TEST(UdpSocketTest, RefusalsAboutOtherDatagramsRefuseNoSend) {
  const Ipv4Address loopback(0x7F000001u);
  const UdpSocket receiver(loopback);
  const std::uint16_t closedPort = UdpSocket(loopback).LocalPort();  // closed again at once
  const UdpSocket sender(loopback, 0, UdpSocket::Refusals::Reported);
  constexpr int kPairs = 2000;
  int refusedSends = 0;
  int busySends = 0;
  for (int i = 0; i < kPairs; ++i) {
    const std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    // One call each: the pending error meets the first datagram of a call.
    for (const std::uint16_t port : {closedPort, receiver.LocalPort()}) {
      const std::vector<UdpSocket::Outgoing> one{{loopback, port, payload}};
      for (bool sent = false; !sent;) {
        const auto outcome = sender.SendMany(one);
        sent = outcome.sent == 1 || outcome.stopped == UdpSocket::SendOutcome::Failed;
        refusedSends += outcome.stopped == UdpSocket::SendOutcome::Failed ? 1 : 0;
        busySends += outcome.stopped == UdpSocket::SendOutcome::Busy ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(refusedSends, 0);
  int arrived = 0;
  while (receiver.Receive()) ++arrived;
  EXPECT_EQ(arrived, kPairs);
  int refusals = 0;
  while (const auto refusal = sender.ReceiveRefusal()) {
    EXPECT_EQ(refusal->to, loopback);
    EXPECT_EQ(refusal->port, closedPort);
    EXPECT_EQ(refusal->bytes.size(), 2u);
    ++refusals;
  }
  EXPECT_GT(refusals, 0);
  RecordProperty("busy_sends", busySends);
}

}  // namespace
}  // namespace vantrel
