// The message given when no ICMP socket of either kind opens.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "net/access/RawSockets.h"
#include "net/echo/SweepSockets.h"

namespace vantrel {
namespace {

// The first line stays "Unable to get ping handle" (what the window and vantrel-sweep are known
// by); then why, and what a person can do about it, in Japanese, with commands that last.
TEST(SweepSockets, UnavailableMessageSaysWhyAndWhatToDo) {
  const auto helper = RawSockets::ThroughHelper("/opt/vantrel/vantrel-icmp-helper");
  const std::string sysctlAdvice =
      "ping (ICMP エコー要求) を送る許可がありません。次のどちらかを行ってください。\n"
      "1. 一般ユーザーに ping を許可する (設定ファイルに書くので再起動後も有効です):\n"
      "   echo 'net.ipv4.ping_group_range = 0 2147483647' | sudo tee /etc/sysctl.d/60-vantrel-ping.conf"
      " && sudo sysctl --system\n";
  const struct {
    const char* name;
    const RawSockets& raw;
    std::string why;
    std::string rawAdvice;
  } cases[] = {
      {"direct", RawSockets::Direct(),
       "ICMP datagram socket: Permission denied; raw ICMP socket: Operation not permitted.",
       "2. CAP_NET_RAW を持たせてプログラムを実行する (sudo で root として実行するなど)。"},
      // Only the helper is ever given the capability, never the program itself.
      {"helper", *helper,
       "ICMP datagram socket: Permission denied; raw ICMP socket from /opt/vantrel/vantrel-icmp-helper: Operation not "
       "permitted.",
       "2. ヘルパーに CAP_NET_RAW を与える (パッケージから入れたときは sudo apt install --reinstall vantrel でも与え"
       "られます。vantrel 本体には与えないでください):\n"
       "   sudo setcap cap_net_raw+ep /opt/vantrel/vantrel-icmp-helper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = IcmpUnavailableMessage(EACCES, EPERM, c.raw);
    const auto newline = message.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(message.substr(0, newline), "Unable to get ping handle");
    EXPECT_EQ(message.substr(newline + 1), c.why + "\n" + sysctlAdvice + c.rawAdvice);
    // The lasting forms: a file under /etc/sysctl.d, no one-off sysctl -w.
    EXPECT_EQ(message.find("sysctl -w"), std::string::npos);
  }
}

}  // namespace
}  // namespace vantrel
