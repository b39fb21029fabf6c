// The name service against stand-in name servers, NetBIOS hosts and multicast DNS responders on
// loopback addresses of this process: which name wins, deadlines, forged answers, cancellation
// and shutdown. CTest runs it inside an isolated testbed namespace, whose hosts file names
// 127.0.0.1 "localhost"; nothing leaves loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "net/names/DnsMessage.h"
#include "net/names/NameService.h"
#include "net/names/NetBiosName.h"
#include "tests/net/names/NameResponders.h"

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

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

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
      return row ? row->dns(dnsCount_[question->address]++, query) : std::vector<Reply>{};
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

 private:
  const HostCase* RowOf(Ipv4Address address) const {
    for (std::size_t i = 0; i < addresses_.size(); ++i)
      if (addresses_[i] == address) return &rows_[i];
    return nullptr;
  }

  std::vector<HostCase> rows_;
  std::vector<Ipv4Address> addresses_;
  std::map<Ipv4Address, int> dnsCount_;  // only the DNS responder's thread uses it
  std::unique_ptr<UdpResponder> dns_;
  std::unique_ptr<UdpResponder> netBios_;
  std::unique_ptr<UdpResponder> mdns_;
};

// Collects every `done` call, from whatever thread.
class Results {
 public:
  NameResolver::Done For(Ipv4Address address) {
    return [this, address](std::string name) {
      const std::lock_guard lock(mutex_);
      names_[address].push_back(std::move(name));
      changed_.notify_all();
    };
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
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Ipv4Address, std::vector<std::string>> names_;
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
      {"netbios_group_only",
       DnsAnswers(""),
       [](int, const Bytes& query) {
         return std::vector<Reply>{{NodeStatusAnswer(TransactionId(query), {{"WORKGROUP", 0x00, 0x8400}})}};
       },
       MdnsAnswers("g.local"), "g.local"},
      {"netbios_malformed",
       DnsAnswers(""),
       changed(NetBiosAnswers("NBH"), [](Reply& reply) { reply.bytes.resize(40); }),
       MdnsAnswers("h.local"), "h.local"},
      {"netbios_resent_after_loss", DnsAnswers(""), lostFirst(NetBiosAnswers("NBI")), Silent(), "NBI"},
      {"mdns_resent_after_loss", DnsAnswers(""), Silent(), lostFirst(MdnsAnswers("j.local")), "j.local"},
      {"netbios_from_other_address",
       DnsAnswers(""),
       changed(NetBiosAnswers("FORGED"), [](Reply& reply) { reply.fromAddress = kOtherHost; }),
       Silent(), ""},
      {"netbios_from_other_port",
       DnsAnswers(""),
       changed(NetBiosAnswers("FORGED"), [](Reply& reply) { reply.fromOtherPort = true; }),
       Silent(), ""},
      {"netbios_other_transaction_id",
       DnsAnswers(""),
       [](int, const Bytes& query) {
         return std::vector<Reply>{{NodeStatusAnswer(static_cast<std::uint16_t>(TransactionId(query) + 1), {{"FORGED"}})}};
       },
       Silent(), ""},
      {"mdns_from_other_address",
       DnsAnswers(""),
       Silent(),
       changed(MdnsAnswers("forged.local"), [](Reply& reply) { reply.fromAddress = kOtherHost; }),
       ""},
      {"mdns_other_transaction_id",
       DnsAnswers(""),
       Silent(),
       changed(MdnsAnswers("forged.local"), [](Reply& reply) { reply.bytes[1] ^= 1; }),
       ""},
      {"silent_everywhere", Silent(), Silent(), Silent(), ""},
  };
  Peers peers(rows);
  Results results;
  {
    NameService service(peers.Settings(600ms, 400ms));
    for (const auto& address : peers.Addresses()) service.Resolve(address, {}, results.For(address));
    ASSERT_TRUE(results.WaitFor(rows.size(), 5s));
    // Late answers (the slow DNS server's, the second of a resent query) arrive after this and
    // must not bring a second call.
    std::this_thread::sleep_for(1s);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].label);
    EXPECT_EQ(results.Of(peers.Addresses()[i]), std::vector<std::string>{rows[i].expected});
  }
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
  // Names come 500 ms after the question; the NetBIOS query would be sent again at 500 ms.
  const std::vector<HostCase> rows{
      {"stopped", DnsAnswers("a.test", 500ms), Silent(), Silent(), ""},
      {"kept", DnsAnswers("b.test", 500ms), Silent(), Silent(), "b.test"},
      {"stopped_before_resolve", DnsAnswers("c.test"), Silent(), Silent(), ""},
  };
  Peers peers(rows);
  Results results;
  std::stop_source stopped;
  std::stop_source kept;
  std::stop_source stoppedBefore;
  stoppedBefore.request_stop();
  NameService service(peers.Settings(1000ms, 1000ms));
  const auto start = std::chrono::steady_clock::now();
  service.Resolve(peers.Addresses()[0], stopped.get_token(), results.For(peers.Addresses()[0]));
  service.Resolve(peers.Addresses()[1], kept.get_token(), results.For(peers.Addresses()[1]));
  service.Resolve(peers.Addresses()[2], stoppedBefore.get_token(), results.For(peers.Addresses()[2]));
  ASSERT_TRUE(WaitUntil([&] { return peers.NetBios().Received(peers.Addresses()[0]) == 1; }, 400ms));
  stopped.request_stop();
  std::this_thread::sleep_until(start + 1300ms);
  EXPECT_TRUE(results.Of(peers.Addresses()[0]).empty());
  EXPECT_EQ(results.Of(peers.Addresses()[1]), std::vector<std::string>{"b.test"});
  EXPECT_TRUE(results.Of(peers.Addresses()[2]).empty());
  // The dropped query sent nothing more after its stop; the one stopped before was never sent.
  EXPECT_EQ(peers.NetBios().Received(peers.Addresses()[0]), 1);
  EXPECT_EQ(peers.NetBios().Received(peers.Addresses()[1]), 2);
  EXPECT_EQ(peers.NetBios().Received(peers.Addresses()[2]), 0);
}

TEST(NameServiceTest, StoppingAScanEndsItsQueriesEverywhere) {
  // 500 queries wait on a name server that never answers for them; once all are out, the scan
  // is stopped and a new query follows. The dropped ones are neither answered nor sent again
  // (DNS would retry after 2 s, NetBIOS and multicast DNS after 3 s); the new one is answered
  // at once.
  std::vector<HostCase> rows;
  for (int i = 0; i < 500; ++i) rows.push_back({"dead", Silent(), Silent(), Silent(), ""});
  rows.push_back({"fresh", DnsAnswers("fresh.test"), Silent(), Silent(), "fresh.test"});
  Peers peers(rows);
  Results results;
  NameService service(peers.Settings(6s, 6s));
  const auto start = std::chrono::steady_clock::now();
  std::stop_source oldScan;
  for (std::size_t i = 0; i < 500; ++i)
    service.Resolve(peers.Addresses()[i], oldScan.get_token(), results.For(peers.Addresses()[i]));
  const auto allSent = [&] {
    return peers.NameServer().Received(kNameServer) == 500 && peers.NetBios().Received(peers.Addresses()[499]) == 1 &&
           peers.Mdns().Received(peers.Addresses()[499]) == 1;
  };
  ASSERT_TRUE(WaitUntil(allSent, 1500ms));
  oldScan.request_stop();
  const Ipv4Address fresh = peers.Addresses()[500];
  service.Resolve(fresh, {}, results.For(fresh));
  ASSERT_TRUE(results.WaitFor(1, 2s));
  EXPECT_EQ(results.Of(fresh), std::vector<std::string>{"fresh.test"});
  std::this_thread::sleep_until(start + 3500ms);
  EXPECT_EQ(results.Calls(), 1u);
  EXPECT_EQ(peers.NameServer().Received(kNameServer), 501);
  for (std::size_t i = 0; i < 500; ++i) {
    EXPECT_EQ(peers.NetBios().Received(peers.Addresses()[i]), 1) << i;
    EXPECT_EQ(peers.Mdns().Received(peers.Addresses()[i]), 1) << i;
  }
}

TEST(NameServiceTest, DestructorDropsOpenQueriesPromptly) {
  std::vector<HostCase> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back({"dead", Silent(), Silent(), Silent(), ""});
  Peers peers(rows);
  Results results;
  auto service = std::make_unique<NameService>(peers.Settings(30s, 30s));
  for (const auto& address : peers.Addresses()) service->Resolve(address, {}, results.For(address));
  std::this_thread::sleep_for(200ms);
  const auto before = std::chrono::steady_clock::now();
  service.reset();
  // Nowhere near the 30 s the queries would have waited.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(results.Calls(), 0u);
}

}  // namespace
}  // namespace vantrel
