// Real echoes. CTest runs this inside the scanner namespace of an isolated testbed
// (loopback only, its own hosts file, a resolver address where nothing listens), so nothing
// leaves the machine. Needs root, as CI has.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/echo/EchoSettings.h"
#include "net/echo/EchoSweeper.h"
#include "net/echo/SweepSockets.h"
#include "net/wire/EchoKey.h"
#include "tests/net/OwnNetwork.h"
#include "tests/support/Files.h"

namespace vantrel {
namespace {

using Outcomes = std::vector<std::pair<std::size_t, bool>>;

Outcomes SweepAll(const std::vector<Ipv4Address>& addresses, std::stop_token stop = {}, EchoSettings settings = {}) {
  Outcomes outcomes;
  EchoSweeper(settings).Sweep(addresses, stop, [&](std::size_t i, bool ok) { outcomes.emplace_back(i, ok); });
  return outcomes;
}

std::vector<Ipv4Address> Loopbacks(std::uint32_t first, std::size_t count) {
  std::vector<Ipv4Address> addresses;
  for (std::size_t i = 0; i < count; ++i) addresses.emplace_back(first + static_cast<std::uint32_t>(i));
  return addresses;
}

// A time-out no sweep here may wait for: a sweep that returns at all within half of it did not.
constexpr auto kLongTimeOut = std::chrono::seconds(60);

EchoSettings WithLongTimeOut() {
  EchoSettings settings;
  settings.timeout = kLongTimeOut;
  return settings;
}

// Sweeps on a thread of its own; `report` may request `stop`. Returns the outcomes, or nullopt
// when the sweep was still running half the long time-out after it began, or after the stop (it
// is then stopped, or left to end, and the test fails).
std::optional<Outcomes> SweepWithin(const std::vector<Ipv4Address>& addresses, std::stop_source& stop,
                                    const std::function<void(std::size_t, bool)>& report = {}) {
  std::atomic<bool> stopRequested = false;
  Outcomes outcomes;
  auto swept = std::async(std::launch::async, [&] {
    EchoSweeper(WithLongTimeOut()).Sweep(addresses, stop.get_token(), [&](std::size_t i, bool ok) {
      outcomes.emplace_back(i, ok);
      if (report) report(i, ok);
      if (stop.stop_requested()) stopRequested = true;
    });
  });
  if (swept.wait_for(kLongTimeOut / 2) != std::future_status::ready && !stopRequested) {
    stop.request_stop();  // it waited for its time-out; the stop ends it
    swept.get();
    return std::nullopt;
  }
  // Stopped from a report: it must end long before the time-out from then on.
  if (swept.wait_for(kLongTimeOut / 2) != std::future_status::ready) return std::nullopt;
  swept.get();
  return outcomes;
}

TEST(EchoLive, LoopbackAnswers) { EXPECT_EQ(SweepAll({Ipv4Address::FromOctets(127, 0, 0, 1)}), (Outcomes{{0, true}})); }

TEST(EchoLive, TheLimitedBroadcastIsNeverProbedAndTheAddressesAroundItAre) {
  const std::vector<Ipv4Address> addresses = {Ipv4Address::FromOctets(127, 0, 0, 1), Ipv4Address(0xFFFFFFFFu),
                                              Ipv4Address::FromOctets(127, 0, 0, 2)};
  EXPECT_EQ(SweepAll(addresses), (Outcomes{{0, true}, {1, false}, {2, true}}));
}

TEST(EchoLive, LoopbackRangeAnswersCompletelyInOrderWithoutWaitingForATimeOut) {
  // Every address of 127.0.0.0/8 answers: the sweep ends with its last answer, long before the
  // one-minute time-out.
  const auto addresses = Loopbacks(0x7F000A00, 512);  // 127.0.10.0 - 127.0.11.255
  std::stop_source stop;
  const auto outcomes = SweepWithin(addresses, stop);
  ASSERT_TRUE(outcomes.has_value()) << "the sweep waited for its time-out";
  ASSERT_EQ(outcomes->size(), addresses.size());
  for (std::size_t i = 0; i < outcomes->size(); ++i) EXPECT_EQ((*outcomes)[i], std::make_pair(i, true));
}

TEST(EchoLive, StopEndsProbingAtOnceAndHandsOverWhatHadArrived) {
  std::stop_source stopped;
  stopped.request_stop();
  const auto none = SweepWithin(Loopbacks(0x7F000001, 100), stopped);
  ASSERT_TRUE(none.has_value()) << "a sweep stopped before it began waited for its time-out";
  EXPECT_TRUE(none->empty());

  // Stopping from inside a report: after it only answers that had already arrived, in order, and
  // the sweep returns long before its one-minute time-out.
  std::stop_source stop;
  const auto stoppedLater = SweepWithin(Loopbacks(0x7F000001, 300), stop, [&](std::size_t i, bool) {
    if (i == 9) stop.request_stop();
  });
  ASSERT_TRUE(stoppedLater.has_value()) << "the stopped sweep waited for its time-out";
  const Outcomes& outcomes = *stoppedLater;
  ASSERT_GE(outcomes.size(), 10u);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_TRUE(outcomes[i].second);
    if (i < 10) {
      EXPECT_EQ(outcomes[i].first, i);
    }
    if (i > 0) {
      EXPECT_LT(outcomes[i - 1].first, outcomes[i].first);
    }
  }
  EXPECT_LT(outcomes.size(), 300u);
}

TEST(EchoLive, UnprivilegedDatagramSocketWhenTheGroupRangeAllowsIt) {
  const int status = InOwnNetwork([] {
    if (!testing::WriteExisting("/proc/sys/net/ipv4/ping_group_range", "0 2147483647")) return 10;
    if (OpenIcmpSocket().GetKind() != IcmpSocket::Kind::Datagram) return 11;
    const Outcomes outcomes = SweepAll(Loopbacks(0x7F000001, 64));
    if (outcomes.size() != 64) return 12;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
      if (outcomes[i] != std::make_pair(i, true)) return 13;
    return SweepAll({Ipv4Address::FromOctets(127, 0, 0, 1)}) == Outcomes{{0, true}} ? 0 : 14;
  });
  EXPECT_EQ(status, 0);
}

TEST(EchoLive, NoSocketAtAllThrowsTheTwoLineMessage) {
  const int status = InOwnNetwork([] {
    // Without CAP_NET_RAW, and with the new namespace's default group range "1 0", neither kind
    // of ICMP socket opens.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return 20;
    data[0].effective &= ~(1u << CAP_NET_RAW);
    data[0].permitted &= ~(1u << CAP_NET_RAW);
    if (::syscall(SYS_capset, &header, data) != 0) return 21;
    try {
      SweepAll({Ipv4Address::FromOctets(127, 0, 0, 1)});
    } catch (const IcmpUnavailable& error) {
      const std::string message = error.what();
      return message.rfind("Unable to get ping handle\n", 0) == 0 &&
                     message.find("ping_group_range") != std::string::npos
                 ? 0
                 : 22;
    }
    return 23;
  });
  EXPECT_EQ(status, 0);
}

// Sends "host unreachable" errors to 127.0.0.1, as fast as it can until `stop`, each quoting an
// echo with `identifier` from 127.0.0.1 to 127.0.0.2: errors about an echo other than the ones
// being sent, which the kernel hands to our socket.
void FloodErrors(std::uint16_t identifier, const std::atomic<bool>& stop) {
  const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
  if (fd < 0) return;
  std::uint8_t packet[56] = {0x45,
                             0,
                             0,
                             56,
                             0,
                             0,
                             0,
                             0,
                             64,
                             IPPROTO_ICMP,
                             0,
                             0,
                             127,
                             0,
                             0,
                             1,
                             127,
                             0,
                             0,
                             1,
                             3,
                             1,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0x45,
                             0,
                             0,
                             28,
                             0,
                             0,
                             0,
                             0,
                             64,
                             IPPROTO_ICMP,
                             0,
                             0,
                             127,
                             0,
                             0,
                             1,
                             127,
                             0,
                             0,
                             2,
                             8,
                             0,
                             0,
                             0,
                             static_cast<std::uint8_t>(identifier >> 8),
                             static_cast<std::uint8_t>(identifier),
                             0,
                             1};
  std::uint32_t sum = 0;
  for (std::size_t i = 20; i < sizeof packet; i += 2) sum += (packet[i] << 8) | packet[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  packet[22] = static_cast<std::uint8_t>(~sum >> 8);
  packet[23] = static_cast<std::uint8_t>(~sum);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  while (!stop) (void)::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  ::close(fd);
}

TEST(EchoLive, AFloodOfErrorsAboutOtherEchoesRefusesNoAddress) {
  // Each such error fails the next send, to any address, once; a flood must still not make an
  // address look refused. On both kinds of socket.
  for (const bool datagram : {false, true}) {
    const int status = InOwnNetwork([datagram] {
      if (datagram && !testing::WriteExisting("/proc/sys/net/ipv4/ping_group_range", "0 2147483647")) return 30;
      IcmpSocket socket = OpenIcmpSocket();
      if ((socket.GetKind() == IcmpSocket::Kind::Datagram) != datagram) return 31;
      std::atomic<bool> stop = false;
      std::jthread flood([&] { FloodErrors(socket.Identifier(), stop); });
      const EchoPacket packet = EchoKey::Draw().Request(socket.Identifier(), Ipv4Address::FromOctets(127, 0, 0, 1), 0);
      int refused = 0;
      int errorsSeen = 0;
      for (int i = 0; i < 20000; ++i) {
        if (socket.Send(Ipv4Address::FromOctets(127, 0, 0, 1), packet) == SendOutcome::Refused) ++refused;
        if (i % 64 == 0) {
          socket.ReceiveReplies(1000);
          errorsSeen += static_cast<int>(socket.ReceiveErrors(1000).size());
        }
      }
      stop = true;
      if (errorsSeen == 0) return 32;  // the flood never reached the socket: the test shows nothing
      return refused == 0 ? 0 : 33;
    });
    EXPECT_EQ(status, 0) << (datagram ? "datagram socket" : "raw socket");
  }
}

TEST(EchoLive, ASilentAddressIsAskedAgainWithItsOwnSequence) {
  // The first echo to every address is dropped where it arrives, as a lossy link would; retries
  // carry other sequence numbers and data, and get through. Needs nft (Debian package nftables).
  const int status = InOwnNetwork([] {
    const char* rule =
        "nft add table ip loss && nft add set ip loss seen '{ type ipv4_addr; flags dynamic; }' && "
        "nft add chain ip loss in '{ type filter hook input priority 0; }' && "
        "nft add rule ip loss in icmp type echo-request ip daddr != @seen add @seen '{ ip daddr }' drop";
    if (std::system(rule) != 0) return 40;
    const auto addresses = Loopbacks(0x7F000101, 64);
    EchoSettings once;
    once.retries = 0;
    for (const auto& [index, answered] : SweepAll(addresses, {}, once))
      if (answered) return 41;
    if (std::system("nft flush set ip loss seen") != 0) return 44;
    const Outcomes outcomes = SweepAll(addresses);
    if (outcomes.size() != addresses.size()) return 42;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
      if (outcomes[i] != std::make_pair(i, true)) return 43;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace vantrel
