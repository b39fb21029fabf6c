// The name service against stand-in name servers, NetBIOS hosts and multicast DNS responders on
// loopback addresses of this process: which name wins, deadlines, forged answers, cancellation
// and shutdown. CTest runs it inside an isolated testbed namespace, whose hosts file names
// 127.0.0.1 "localhost"; nothing leaves loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "net/names/DnsMessage.h"
#include "net/names/NameService.h"
#include "net/names/NetBiosName.h"
#include "net/names/UdpSocket.h"
#include "tests/net/names/NameResponders.h"
#include "tests/support/Files.h"
#include "tools/names/PtrAnswer.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test_peers::Bytes;
using test_peers::NameEntry;
using test_peers::NodeStatusAnswer;
using test_peers::Reply;
using test_peers::TransactionId;
using test_peers::UdpResponder;

// What one source of one host does with a query: nth is 0 for the first datagram of that host.
using Behaviour = std::function<std::vector<Reply>(int nth, const Bytes& query)>;

Behaviour Silent() {
  return [](int, const Bytes&) { return std::vector<Reply>{}; };
}

// DNS: a PTR answer naming `name`, or "no such name" when it is empty.
Behaviour DnsAnswers(std::string name, std::chrono::milliseconds delay = 0ms) {
  return [=](int, const Bytes& query) { return std::vector<Reply>{{BuildPtrAnswer(query, name), delay}}; };
}

Behaviour NetBiosAnswers(std::string name, std::chrono::milliseconds delay = 0ms) {
  return [=](int, const Bytes& query) {
    return std::vector<Reply>{{NodeStatusAnswer(TransactionId(query), {{name}, {"WORKGROUP", 0x00, 0x8400}}), delay}};
  };
}

Behaviour MdnsAnswers(std::string name, std::chrono::milliseconds delay = 0ms) {
  return [=](int, const Bytes& query) { return std::vector<Reply>{{BuildPtrAnswer(query, name), delay}}; };
}

Ipv4Address Host(int n) { return Ipv4Address::FromOctets(127, 77, n / 256, n % 256); }
const Ipv4Address kNameServer = Ipv4Address::FromOctets(127, 77, 255, 1);
const Ipv4Address kOtherHost = Ipv4Address::FromOctets(127, 77, 255, 2);

struct HostCase {
  std::string label;
  Behaviour dns;
  Behaviour netBios;
  Behaviour mdns;
  std::string expected;
};

// Stand-ins for every source of a set of hosts (Host(1), Host(2), ... in row order) and the
// settings that point the service at them.
class Peers {
 public:
  explicit Peers(const std::vector<HostCase>& rows) : rows_(rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) addresses_.push_back(Host(static_cast<int>(i) + 1));
    std::vector<Ipv4Address> withOther = addresses_;
    withOther.push_back(kOtherHost);
    dns_ = std::make_unique<UdpResponder>(std::vector{kNameServer}, [this](Ipv4Address, int, const Bytes& query) {
      const auto question = ParsePtrQuery(query);
      const auto row = question ? RowOf(question->address) : nullptr;
      return row ? row->dns(CountDnsQuestion(question->address), query) : std::vector<Reply>{};
    });
    netBios_ = std::make_unique<UdpResponder>(withOther, [this](Ipv4Address to, int nth, const Bytes& query) {
      const auto row = RowOf(to);
      return row ? row->netBios(nth, query) : std::vector<Reply>{};
    });
    mdns_ = std::make_unique<UdpResponder>(withOther, [this](Ipv4Address to, int nth, const Bytes& query) {
      const auto row = RowOf(to);
      return row ? row->mdns(nth, query) : std::vector<Reply>{};
    });
  }

  NameServiceSettings Settings(std::chrono::milliseconds dnsTimeout, std::chrono::milliseconds otherTimeout) const {
    NameServiceSettings settings;
    settings.dnsTimeout = dnsTimeout;
    settings.netBiosTimeout = otherTimeout;
    settings.multicastDnsTimeout = otherTimeout;
    settings.dnsServers = kNameServer.ToString() + ":" + std::to_string(dns_->Port());
    settings.netBiosPort = netBios_->Port();
    settings.multicastDnsPort = mdns_->Port();
    settings.useHostsFile = false;
    return settings;
  }

  const std::vector<Ipv4Address>& Addresses() const { return addresses_; }
  const UdpResponder& NameServer() const { return *dns_; }
  const UdpResponder& NetBios() const { return *netBios_; }
  const UdpResponder& Mdns() const { return *mdns_; }

  // Waits until the name server has been asked `count` times for the name of `address`.
  bool WaitUntilDnsAsked(Ipv4Address address, int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(dnsMutex_);
    return dnsAsked_.wait_for(lock, limit, [&] { return dnsCount_[address] >= count; });
  }

  // Waits until every stand-in has sent every reply it has decided on.
  bool WaitUntilNothingDue(std::chrono::milliseconds limit) const {
    return dns_->WaitUntilNothingDue(limit) && netBios_->WaitUntilNothingDue(limit) &&
           mdns_->WaitUntilNothingDue(limit);
  }

 private:
  // The how-many-th question for `address` this is (0 for the first).
  int CountDnsQuestion(Ipv4Address address) {
    int nth = 0;
    {
      const std::lock_guard lock(dnsMutex_);
      nth = dnsCount_[address]++;
    }
    dnsAsked_.notify_all();
    return nth;
  }

  const HostCase* RowOf(Ipv4Address address) const {
    for (std::size_t i = 0; i < addresses_.size(); ++i)
      if (addresses_[i] == address) return &rows_[i];
    return nullptr;
  }

  std::vector<HostCase> rows_;
  std::vector<Ipv4Address> addresses_;
  std::mutex dnsMutex_;
  std::condition_variable dnsAsked_;
  std::map<Ipv4Address, int> dnsCount_;  // questions per address the name server was asked
  std::unique_ptr<UdpResponder> dns_;
  std::unique_ptr<UdpResponder> netBios_;
  std::unique_ptr<UdpResponder> mdns_;
};

// Collects every `done` call, from whatever thread, and sees when the service lets go of each
// `done`: once it has, that query can never be answered.
class Results {
 public:
  NameResolver::Done For(Ipv4Address address) {
    auto held = std::make_shared<Held>(*this, address);
    return [this, address, held = std::move(held)](std::string name) {
      const std::lock_guard lock(mutex_);
      names_[address].push_back(std::move(name));
      changed_.notify_all();
    };
  }
  // Waits until no copy of the `done` of any of `addresses` is left, or `limit` passes.
  bool WaitUntilReleased(const std::vector<Ipv4Address>& addresses, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return std::all_of(addresses.begin(), addresses.end(), [&](Ipv4Address address) { return held_[address] == 0; });
    });
  }
  bool WaitUntilAllReleased(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return std::all_of(held_.begin(), held_.end(), [](const auto& entry) { return entry.second == 0; });
    });
  }
  // Waits until `count` addresses have at least one name delivered, or `limit` passes.
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return names_.size() >= count; });
  }
  std::vector<std::string> Of(Ipv4Address address) {
    const std::lock_guard lock(mutex_);
    return names_[address];
  }
  std::size_t Calls() {
    const std::lock_guard lock(mutex_);
    std::size_t calls = 0;
    for (const auto& [address, names] : names_) calls += names.size();
    return calls;
  }

 private:
  // Goes with every copy of one `done`; the last copy to go counts it released.
  class Held {
   public:
    Held(Results& results, Ipv4Address address) : results_(results), address_(address) {
      const std::lock_guard lock(results_.mutex_);
      ++results_.held_[address_];
    }
    ~Held() {
      const std::lock_guard lock(results_.mutex_);
      --results_.held_[address_];
      results_.changed_.notify_all();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Results& results_;
    Ipv4Address address_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Ipv4Address, std::vector<std::string>> names_;
  std::map<Ipv4Address, int> held_;  // `done`s given out and not yet let go, per address
};

TEST(NameServiceTest, TakesTheBestRankedNameThatArrivesInTime) {
  const auto lostFirst = [](Behaviour answer) {
    return [answer](int nth, const Bytes& query) { return nth == 0 ? std::vector<Reply>{} : answer(nth, query); };
  };
  const auto changed = [](Behaviour answer, auto change) {
    return [answer, change](int nth, const Bytes& query) {
      auto replies = answer(nth, query);
      for (auto& reply : replies) change(reply);
      return replies;
    };
  };
  const std::vector<HostCase> rows{
      {"dns_name_first", DnsAnswers("dns-a.test"), NetBiosAnswers("NBA"), MdnsAnswers("a.local"), "dns-a.test"},
      {"slow_dns_within_deadline", DnsAnswers("dns-b.test", 300ms), NetBiosAnswers("NBB"), Silent(), "dns-b.test"},
      {"dns_after_deadline", DnsAnswers("late.test", 900ms), NetBiosAnswers("NBC"), Silent(), "NBC"},
      {"dns_no_such_name", DnsAnswers(""), NetBiosAnswers("NBD"), MdnsAnswers("d.local"), "NBD"},
      {"netbios_slower_than_mdns", DnsAnswers(""), NetBiosAnswers("NBE", 250ms), MdnsAnswers("e.local"), "NBE"},
      {"mdns_only", Silent(), Silent(), MdnsAnswers("f.local"), "f.local"},
      {"netbios_group_only", DnsAnswers(""),
       [](int, const Bytes& query) {
         return std::vector<Reply>{{NodeStatusAnswer(TransactionId(query), {{"WORKGROUP", 0x00, 0x8400}})}};
       },
       MdnsAnswers("g.local"), "g.local"},
      {"netbios_malformed", DnsAnswers(""),
       changed(NetBiosAnswers("NBH"), [](Reply& reply) { reply.bytes.resize(40); }), MdnsAnswers("h.local"), "h.local"},
      {"netbios_resent_after_loss", DnsAnswers(""), lostFirst(NetBiosAnswers("NBI")), Silent(), "NBI"},
      {"mdns_resent_after_loss", DnsAnswers(""), Silent(), lostFirst(MdnsAnswers("j.local")), "j.local"},
      {"netbios_from_other_address", DnsAnswers(""),
       changed(NetBiosAnswers("FORGED"), [](Reply& reply) { reply.fromAddress = kOtherHost; }), Silent(), ""},
      {"netbios_from_other_port", DnsAnswers(""),
       changed(NetBiosAnswers("FORGED"), [](Reply& reply) { reply.fromOtherPort = true; }), Silent(), ""},
      {"netbios_other_transaction_id", DnsAnswers(""),
       [](int, const Bytes& query) {
         return std::vector<Reply>{
             {NodeStatusAnswer(static_cast<std::uint16_t>(TransactionId(query) + 1), {{"FORGED"}})}};
       },
       Silent(), ""},
      {"mdns_from_other_address", DnsAnswers(""), Silent(),
       changed(MdnsAnswers("forged.local"), [](Reply& reply) { reply.fromAddress = kOtherHost; }), ""},
      {"mdns_other_transaction_id", DnsAnswers(""), Silent(),
       changed(MdnsAnswers("forged.local"), [](Reply& reply) { reply.bytes[1] ^= 1; }), ""},
      {"netbios_burst_of_wrong_ids_then_right", DnsAnswers(""),
       [](int, const Bytes& query) {
         std::vector<Reply> replies;
         for (int wrong = 1; wrong <= 4; ++wrong)
           replies.emplace_back(
               NodeStatusAnswer(static_cast<std::uint16_t>(TransactionId(query) + wrong), {{"FORGED"}}));
         replies.emplace_back(NodeStatusAnswer(TransactionId(query), {{"FORGED"}}), 50ms);
         return replies;
       },
       MdnsAnswers("barred-netbios.local", 300ms), "barred-netbios.local"},
      {"netbios_one_stray_answer_then_right", DnsAnswers(""),
       [](int, const Bytes& query) {
         return std::vector<Reply>{
             {NodeStatusAnswer(static_cast<std::uint16_t>(TransactionId(query) + 1), {{"STRAY"}})},
             {NodeStatusAnswer(TransactionId(query), {{"NBREAL"}}), 50ms}};
       },
       Silent(), "NBREAL"},
      {"mdns_burst_from_other_port_then_right", DnsAnswers(""), Silent(),
       [](int nth, const Bytes& query) {
         std::vector<Reply> replies;
         for (int wrong = 0; wrong < 4; ++wrong) {
           replies.emplace_back(BuildPtrAnswer(query, "forged.local"));
           replies.back().fromOtherPort = true;
         }
         replies.emplace_back(BuildPtrAnswer(query, "forged.local"), 50ms);
         return nth == 0 ? replies : std::vector<Reply>{};
       },
       ""},
      {"silent_everywhere", Silent(), Silent(), Silent(), ""},
      {"dns_resent_after_loss", lostFirst(DnsAnswers("dns-k.test")), NetBiosAnswers("NBK"), Silent(), "dns-k.test"},
      {"dns_from_other_port", changed(DnsAnswers("forged.test"), [](Reply& reply) { reply.fromOtherPort = true; }),
       NetBiosAnswers("NBL"), Silent(), "NBL"},
      {"dns_other_transaction_id", changed(DnsAnswers("forged.test"), [](Reply& reply) { reply.bytes[1] ^= 1; }),
       NetBiosAnswers("NBM"), Silent(), "NBM"},
      {"dns_answer_to_another_question",
       [](int, const Bytes& query) {
         return std::vector<Reply>{{BuildPtrAnswer(BuildPtrQuery(TransactionId(query), kOtherHost), "forged.test")}};
       },
       NetBiosAnswers("NBN"), Silent(), "NBN"},
      // Names as written, from each source; what could disguise them is removed.
      {"dns_utf8_name", DnsAnswers("caf\xC3\xA9-pc.test"), Silent(), Silent(), "caf\xC3\xA9-pc.test"},
      {"dns_override_removed", DnsAnswers("\xE2\x80\xAEpc.test"), Silent(), Silent(), "pc.test"},
      {"netbios_cp932_name", DnsAnswers(""),
       NetBiosAnswers("\x8c\x6f\x97\x9d"
                      "PC"),
       Silent(), "経理PC"},
      {"mdns_japanese_name", DnsAnswers(""), Silent(), MdnsAnswers("日本語-pc.local"), "日本語-pc.local"},
  };
  Peers peers(rows);
  Results results;
  {
    NameService service(peers.Settings(600ms, 400ms));
    for (const auto& address : peers.Addresses()) service.Resolve(address, {}, results.For(address));
    ASSERT_TRUE(results.WaitFor(rows.size(), 5s));
    // Each query lets go of its `done` once it has called it, so a late answer (the slow DNS
    // server's, the second to a resent query) cannot bring a second call.
    ASSERT_TRUE(results.WaitUntilAllReleased(5s));
    // The late answers still reach the running service, which must take them in its stride.
    ASSERT_TRUE(peers.WaitUntilNothingDue(5s));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].label);
    EXPECT_EQ(results.Of(peers.Addresses()[i]), std::vector<std::string>{rows[i].expected});
  }
}

// A name server that cannot answer ("server failure") sends the query on to the next one at
// once; one that stays silent gets the second try's datagram sent to the next one instead.
TEST(NameServiceTest, AsksTheNextNameServerWhenOneFailsOrStaysSilent) {
  const Ipv4Address failing = Host(1);
  const Ipv4Address silent = Host(2);
  const Ipv4Address failingEverywhere = Host(3);
  const auto serverFailure = [](const Bytes& query) {
    Bytes answer = BuildPtrAnswer(query, "");
    answer[3] = static_cast<std::uint8_t>((answer[3] & 0xF0) | 2);
    return answer;
  };
  const auto asked = [](const Bytes& query) { return ParsePtrQuery(query).value().address; };
  std::atomic<int> silentAskedFirst{0};
  std::atomic<int> silentAskedSecond{0};
  UdpResponder first({kNameServer}, [&](Ipv4Address, int, const Bytes& query) {
    const Ipv4Address address = asked(query);
    if (address == silent) {
      ++silentAskedFirst;
      return std::vector<Reply>{};
    }
    return std::vector<Reply>{{serverFailure(query)}};
  });
  UdpResponder second({kOtherHost}, [&](Ipv4Address, int, const Bytes& query) {
    const Ipv4Address address = asked(query);
    if (address == silent) ++silentAskedSecond;
    if (address == failingEverywhere) return std::vector<Reply>{{serverFailure(query)}};
    return std::vector<Reply>{{BuildPtrAnswer(query, address == failing ? "second-a.test" : "second-b.test")}};
  });
  UdpResponder nobody({kOtherHost}, [](Ipv4Address, int, const Bytes&) { return std::vector<Reply>{}; });
  NameServiceSettings settings;
  settings.dnsTimeout = 900ms;
  settings.netBiosTimeout = settings.multicastDnsTimeout = 100ms;
  settings.netBiosPort = settings.multicastDnsPort = nobody.Port();
  settings.useHostsFile = false;
  settings.dnsServers = kNameServer.ToString() + ":" + std::to_string(first.Port()) + "," + kOtherHost.ToString() +
                        ":" + std::to_string(second.Port());
  Results results;
  {
    // A server failure moves the query on at once: with a one-minute deadline the second try
    // would go after 20 s, and both answers come long before it.
    settings.dnsTimeout = 60s;
    NameService service(settings);
    for (const Ipv4Address address : {failing, failingEverywhere}) service.Resolve(address, {}, results.For(address));
    ASSERT_TRUE(results.WaitFor(2, 10s));
  }
  EXPECT_EQ(results.Of(failing), std::vector<std::string>{"second-a.test"});
  {
    settings.dnsTimeout = 900ms;  // the second try after 300 ms
    NameService service(settings);
    service.Resolve(silent, {}, results.For(silent));
    ASSERT_TRUE(results.WaitFor(3, 5s));
  }
  EXPECT_EQ(results.Of(silent), std::vector<std::string>{"second-b.test"});
  EXPECT_EQ(results.Of(failingEverywhere), std::vector<std::string>{""});
  EXPECT_EQ(silentAskedFirst, 1);
  EXPECT_EQ(silentAskedSecond, 1);
}

// A name server where nothing listens is known at once from the "port unreachable" its query
// brings back: the next server is asked, or, with none left, the other sources decide, long
// before the DNS deadline.
TEST(NameServiceTest, PassesANameServerThatRefusesAtOnce) {
  const Ipv4Address refusing = Ipv4Address::FromOctets(127, 77, 255, 3);
  const std::uint16_t closedPort = UdpSocket(refusing).LocalPort();  // closed again at once
  const auto answering = [](Ipv4Address, int, const Bytes& query) {
    return std::vector<Reply>{{BuildPtrAnswer(query, "second.test")}};
  };
  UdpResponder second({kNameServer}, answering);
  UdpResponder netBios({Host(1)}, [](Ipv4Address, int, const Bytes& query) {
    return std::vector<Reply>{{NodeStatusAnswer(TransactionId(query), {{"NBPC"}})}};
  });
  const std::string refused = refusing.ToString() + ":" + std::to_string(closedPort);
  for (const auto& [servers, expected] : std::vector<std::pair<std::string, std::string>>{
           {refused + "," + kNameServer.ToString() + ":" + std::to_string(second.Port()), "second.test"},
           {refused, "NBPC"},
       }) {
    SCOPED_TRACE(servers);
    NameServiceSettings settings;
    settings.dnsTimeout = 5s;
    settings.netBiosTimeout = settings.multicastDnsTimeout = 5s;
    settings.netBiosPort = settings.multicastDnsPort = netBios.Port();
    settings.useHostsFile = false;
    settings.dnsServers = servers;
    Results results;
    const auto started = std::chrono::steady_clock::now();
    NameService service(settings);
    service.Resolve(Host(1), {}, results.For(Host(1)));
    ASSERT_TRUE(results.WaitFor(1, 4s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(results.Of(Host(1)), std::vector<std::string>{expected});
  }
}

// A host where nothing listens on the NetBIOS or multicast DNS port says so with a "port
// unreachable": its sources settle then, not at their deadlines.
TEST(NameServiceTest, AHostWhereNothingListensIsSettledAtOnce) {
  const Ipv4Address quiet = Host(1);  // no responder binds it
  UdpResponder nameServer({kNameServer}, [](Ipv4Address, int, const Bytes& query) {
    return std::vector<Reply>{{BuildPtrAnswer(query, "")}};
  });
  UdpResponder elsewhere({kOtherHost}, [](Ipv4Address, int, const Bytes&) { return std::vector<Reply>{}; });
  NameServiceSettings settings;
  settings.dnsTimeout = settings.netBiosTimeout = settings.multicastDnsTimeout = 5s;
  settings.netBiosPort = settings.multicastDnsPort = elsewhere.Port();
  settings.useHostsFile = false;
  settings.dnsServers = kNameServer.ToString() + ":" + std::to_string(nameServer.Port());
  Results results;
  const auto started = std::chrono::steady_clock::now();
  NameService service(settings);
  service.Resolve(quiet, {}, results.For(quiet));
  ASSERT_TRUE(results.WaitFor(1, 8s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(results.Of(quiet), std::vector<std::string>{""});
}

TEST(NameServiceTest, ReadsTheHostsFileFirstAndAsksNothingElseForANameFoundThere) {
  // The testbed's hosts file names 127.0.0.1; the name server would call it something else.
  const Ipv4Address local = Ipv4Address::FromOctets(127, 0, 0, 1);
  UdpResponder nameServer({kNameServer}, [](Ipv4Address, int, const Bytes& query) {
    return std::vector<Reply>{{BuildPtrAnswer(query, "from-dns.test")}};
  });
  UdpResponder netBios({local}, [](Ipv4Address, int, const Bytes& query) {
    return std::vector<Reply>{{NodeStatusAnswer(TransactionId(query), {{"FROMNETBIOS"}})}};
  });
  NameServiceSettings settings;
  settings.dnsServers = kNameServer.ToString() + ":" + std::to_string(nameServer.Port());
  settings.netBiosPort = netBios.Port();
  Results results;
  {
    NameService service(settings);
    service.Resolve(local, {}, results.For(local));
    ASSERT_TRUE(results.WaitFor(1, 5s));
  }
  EXPECT_EQ(results.Of(local), std::vector<std::string>{"localhost"});
  EXPECT_EQ(netBios.Received(local), 0);
}

TEST(NameServiceTest, TakesHostsFileNamesAsWrittenAndReadsTheFileAgainWhenItChanges) {
  testing::TempFolder folder;
  const auto hostsFile = folder / "hosts";
  const std::vector<HostCase> rows{
      {"utf8", Silent(), NetBiosAnswers("FROMNETBIOS"), Silent(), "caf\xC3\xA9-pc"},
      {"japanese", Silent(), NetBiosAnswers("FROMNETBIOS"), Silent(), "日本語-pc"},
      {"isolate_removed", Silent(), NetBiosAnswers("FROMNETBIOS"), Silent(), "pc-3"},
  };
  Peers peers(rows);
  const auto& hosts = peers.Addresses();
  std::ofstream(hostsFile) << hosts[0].ToString() << " caf\xC3\xA9-pc\n"
                           << hosts[1].ToString() << " 日本語-pc alias\n"
                           << hosts[2].ToString() << " \xE2\x81\xA6pc-3\xE2\x81\xA9\n";
  NameServiceSettings settings = peers.Settings(2s, 2s);
  settings.useHostsFile = true;
  settings.hostsFile = hostsFile;
  Results first;
  Results second;
  NameService service(settings);
  for (const auto& address : hosts) service.Resolve(address, {}, first.For(address));
  ASSERT_TRUE(first.WaitFor(rows.size(), 10s));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].label);
    EXPECT_EQ(first.Of(hosts[i]), std::vector<std::string>{rows[i].expected});
    // A name from the hosts file ranks first: nothing else is asked.
    EXPECT_EQ(peers.NetBios().Received(hosts[i]), 0);
  }
  // The file changes (another size); the service looks at it again at the next sweep's first
  // request (at most once a second).
  std::ofstream(hostsFile, std::ios::trunc) << hosts[0].ToString() << " renamed-pc\n";
  std::this_thread::sleep_for(1100ms);
  service.Resolve(hosts[0], {}, second.For(hosts[0]));
  service.Resolve(hosts[1], {}, second.For(hosts[1]));
  ASSERT_TRUE(second.WaitFor(2, 10s));
  EXPECT_EQ(second.Of(hosts[0]), std::vector<std::string>{"renamed-pc"});
  EXPECT_EQ(second.Of(hosts[1]), std::vector<std::string>{"FROMNETBIOS"});
}

TEST(NameServiceTest, QueriesLeaveFromFreshPortsInSmallBatches) {
  std::vector<HostCase> rows;
  for (int i = 0; i < 200; ++i) rows.push_back({"silent", DnsAnswers(""), Silent(), Silent(), ""});
  Peers peers(rows);
  const auto& hosts = peers.Addresses();
  std::vector<std::uint16_t> firstSweep;
  {
    Results results;
    NameService service(peers.Settings(500ms, 400ms));
    for (const auto& address : hosts) service.Resolve(address, {}, results.For(address));
    ASSERT_TRUE(results.WaitFor(rows.size(), 10s));
    ASSERT_TRUE(results.WaitUntilAllReleased(5s));
    for (const auto& responder : {&peers.NetBios(), &peers.Mdns()}) {
      std::set<std::uint16_t> ports;
      for (const auto& address : hosts) {
        const auto senders = responder->SenderPorts(address);
        ASSERT_EQ(senders.size(), 2u) << "asked once and again at half time";
        EXPECT_EQ(senders[0], senders[1]) << "the second datagram leaves from the first one's port";
        ports.insert(senders[0]);
      }
      // 200 queries in batches of at most 16 per port; the two sources never share a port.
      EXPECT_GE(ports.size(), 200u / 16);
      firstSweep.insert(firstSweep.end(), ports.begin(), ports.end());
    }
    EXPECT_EQ(std::set<std::uint16_t>(firstSweep.begin(), firstSweep.end()).size(), firstSweep.size());
  }
}

// A host on the link that sees its own NetBIOS query floods the port it came from with an answer
// for every transaction id, sent from the address (and port 137) of a neighbour that has no
// name, during every sweep. The neighbour is asked from the same port (next in the batch) or
// another; either way the forged name is never taken.
TEST(NameServiceTest, AFloodOfForgedNetBiosAnswersNeverNamesANeighbour) {
  const Ipv4Address attacker = Host(1);
  const Ipv4Address neighbour = Host(2);
  // Built once: the flood must start as soon as the attacker sees its query.
  std::vector<Reply> forged;
  for (int id = 0; id <= 0xFFFF; ++id) {
    // All 65,536 ids over about a second, so that the receiving socket keeps up with them on a
    // busy machine, within the neighbour's 1.5 s.
    forged.emplace_back(NodeStatusAnswer(static_cast<std::uint16_t>(id), {{"FORGED"}}),
                        std::chrono::milliseconds(id / 64));
    forged.back().fromAddress = neighbour;
  }
  // Once per query (its second datagram, sent again with the same id, brings no second flood).
  std::optional<std::uint16_t> flooded;
  const auto flood = [&forged, &flooded](int, const Bytes& query) {
    if (flooded == TransactionId(query)) return std::vector<Reply>{};
    flooded = TransactionId(query);
    return forged;
  };
  const std::vector<HostCase> rows{
      {"attacker", DnsAnswers(""), flood, MdnsAnswers("attacker.local"), "attacker.local"},
      {"neighbour", DnsAnswers(""), Silent(), Silent(), ""},
  };
  Peers peers(rows);
  Results results;
  NameService service(peers.Settings(1500ms, 1500ms));
  constexpr int kSweeps = 10;
  for (int sweep = 1; sweep <= kSweeps; ++sweep) {
    SCOPED_TRACE("sweep " + std::to_string(sweep));
    service.Resolve(attacker, {}, results.For(attacker));
    service.Resolve(neighbour, {}, results.For(neighbour));
    ASSERT_TRUE(results.WaitUntilAllReleased(10s));
    ASSERT_EQ(results.Of(neighbour).size(), static_cast<std::size_t>(sweep));
    EXPECT_EQ(results.Of(neighbour).back(), "");
    EXPECT_EQ(results.Of(attacker).back(), "attacker.local");
    // The flood is over before the next sweep, as a new one would begin.
    ASSERT_TRUE(peers.NetBios().WaitUntilNothingDue(10s));
  }
}

TEST(NameServiceTest, KeepsEveryQueryInFlightAtOnce) {
  // 300 hosts whose names the server gives after 300 ms each, with a 1 s deadline: one at a
  // time, most would miss it.
  std::vector<HostCase> rows;
  for (int i = 1; i <= 300; ++i)
    rows.push_back({"host", DnsAnswers("h" + std::to_string(i) + ".test", 300ms), Silent(), Silent(),
                    "h" + std::to_string(i) + ".test"});
  Peers peers(rows);
  Results results;
  NameService service(peers.Settings(1000ms, 1000ms));
  for (const auto& address : peers.Addresses()) service.Resolve(address, {}, results.For(address));
  ASSERT_TRUE(results.WaitFor(rows.size(), 10s));
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(results.Of(peers.Addresses()[i]), std::vector<std::string>{rows[i].expected}) << i;
}

TEST(NameServiceTest, AStoppedQueryIsDroppedAndNeverAnswered) {
  // NetBIOS is silent and asked again after 1 s; names come 1.5 s after the question, so the kept
  // query is answered after its second NetBIOS query and the stopped one would be too.
  const std::vector<HostCase> rows{
      {"stopped", DnsAnswers("a.test", 1500ms), Silent(), Silent(), ""},
      {"kept", DnsAnswers("b.test", 1500ms), Silent(), Silent(), "b.test"},
      {"stopped_before_resolve", DnsAnswers("c.test"), Silent(), Silent(), ""},
  };
  Peers peers(rows);
  const Ipv4Address stoppedHost = peers.Addresses()[0];
  const Ipv4Address keptHost = peers.Addresses()[1];
  const Ipv4Address stoppedBeforeHost = peers.Addresses()[2];
  Results results;
  std::stop_source stopped;
  std::stop_source kept;
  std::stop_source stoppedBefore;
  stoppedBefore.request_stop();
  NameService service(peers.Settings(3000ms, 2000ms));
  service.Resolve(stoppedHost, stopped.get_token(), results.For(stoppedHost));
  service.Resolve(keptHost, kept.get_token(), results.For(keptHost));
  service.Resolve(stoppedBeforeHost, stoppedBefore.get_token(), results.For(stoppedBeforeHost));
  // Stopped while its first NetBIOS query is out, long before the second would go.
  ASSERT_TRUE(peers.NetBios().WaitUntilReceived(stoppedHost, 1, 900ms));
  stopped.request_stop();
  // Dropped, both let go of their `done` unrun: neither can be answered from now on.
  ASSERT_TRUE(results.WaitUntilReleased({stoppedHost, stoppedBeforeHost}, 5s));
  // The kept one goes on: asked again by NetBIOS, then answered by DNS.
  ASSERT_TRUE(peers.NetBios().WaitUntilReceived(keptHost, 2, 5s));
  ASSERT_TRUE(results.WaitFor(1, 5s));
  ASSERT_TRUE(results.WaitUntilAllReleased(5s));
  EXPECT_TRUE(results.Of(stoppedHost).empty());
  EXPECT_EQ(results.Of(keptHost), std::vector<std::string>{"b.test"});
  EXPECT_TRUE(results.Of(stoppedBeforeHost).empty());
  // The dropped query sent nothing more after its stop (its second NetBIOS query was due before
  // the kept one's); the one stopped before was never sent.
  EXPECT_EQ(peers.NetBios().Received(stoppedHost), 1);
  EXPECT_EQ(peers.NetBios().Received(keptHost), 2);
  EXPECT_EQ(peers.NetBios().Received(stoppedBeforeHost), 0);
}

TEST(NameServiceTest, StoppingAScanEndsItsQueriesEverywhere) {
  // 500 queries wait on a name server that never answers for them; once all are out, the scan
  // is stopped and a new query follows. The dropped ones are neither answered nor sent again
  // (DNS would retry after 2 s, NetBIOS and multicast DNS after 3 s); the new one is answered
  // at once. A witness query, silent everywhere and started after the stop, is sent again
  // later than any dropped one would be: once its second questions are in, a dropped query's
  // would have been seen.
  std::vector<HostCase> rows;
  for (int i = 0; i < 500; ++i) rows.push_back({"dead", Silent(), Silent(), Silent(), ""});
  rows.push_back({"fresh", DnsAnswers("fresh.test"), Silent(), Silent(), "fresh.test"});
  rows.push_back({"witness", Silent(), Silent(), Silent(), ""});
  Peers peers(rows);
  const std::vector<Ipv4Address> dead(peers.Addresses().begin(), peers.Addresses().begin() + 500);
  const Ipv4Address fresh = peers.Addresses()[500];
  const Ipv4Address witness = peers.Addresses()[501];
  Results results;
  {
    NameService service(peers.Settings(6s, 6s));
    std::stop_source oldScan;
    for (const Ipv4Address address : dead) service.Resolve(address, oldScan.get_token(), results.For(address));
    ASSERT_TRUE(peers.NameServer().WaitUntilReceived(kNameServer, 500, 5s));
    ASSERT_TRUE(peers.NetBios().WaitUntilReceived(dead.back(), 1, 5s));
    ASSERT_TRUE(peers.Mdns().WaitUntilReceived(dead.back(), 1, 5s));
    oldScan.request_stop();
    ASSERT_TRUE(results.WaitUntilReleased(dead, 5s));

    service.Resolve(fresh, {}, results.For(fresh));
    ASSERT_TRUE(results.WaitFor(1, 5s));
    EXPECT_EQ(results.Of(fresh), std::vector<std::string>{"fresh.test"});

    service.Resolve(witness, {}, results.For(witness));
    ASSERT_TRUE(peers.WaitUntilDnsAsked(witness, 2, 10s));
    ASSERT_TRUE(peers.NetBios().WaitUntilReceived(witness, 2, 10s));
    ASSERT_TRUE(peers.Mdns().WaitUntilReceived(witness, 2, 10s));
  }
  // The service is gone, so nothing more can arrive: the fresh query's name was the only call.
  EXPECT_EQ(results.Calls(), 1u);
  EXPECT_EQ(peers.NameServer().Received(kNameServer), 500 + 1 + 2);
  for (std::size_t i = 0; i < dead.size(); ++i) {
    EXPECT_EQ(peers.NetBios().Received(dead[i]), 1) << i;
    EXPECT_EQ(peers.Mdns().Received(dead[i]), 1) << i;
  }
}

TEST(NameServiceTest, DestructorDropsOpenQueriesPromptly) {
  std::vector<HostCase> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back({"dead", Silent(), Silent(), Silent(), ""});
  Peers peers(rows);
  Results results;
  // Deadlines far beyond the bound below: a destructor that waited for them fails the test.
  auto service = std::make_unique<NameService>(peers.Settings(120s, 120s));
  for (const auto& address : peers.Addresses()) service->Resolve(address, {}, results.For(address));
  // Every query is out on every source.
  ASSERT_TRUE(peers.NameServer().WaitUntilReceived(kNameServer, 1000, 10s));
  ASSERT_TRUE(peers.NetBios().WaitUntilReceived(peers.Addresses().back(), 1, 10s));
  ASSERT_TRUE(peers.Mdns().WaitUntilReceived(peers.Addresses().back(), 1, 10s));
  // Destroyed on another thread only so that a destructor that waits cannot hang the suite.
  auto destroyed = std::async(std::launch::async, [&service] { service.reset(); });
  ASSERT_EQ(destroyed.wait_for(30s), std::future_status::ready) << "the destructor waited for the queries' deadlines";
  destroyed.get();
  EXPECT_EQ(results.Calls(), 0u);
  EXPECT_TRUE(results.WaitUntilAllReleased(0ms)) << "the destructor kept a query's `done`";
}

}  // namespace
}  // namespace vantrel
