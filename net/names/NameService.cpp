#include "net/names/NameService.h"

#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>
#include <queue>
#include <random>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "io/Notifier.h"
#include "io/UniqueFd.h"
#include "net/names/AresChannel.h"
#include "net/names/HostsFile.h"
#include "net/names/NameRace.h"
#include "net/names/SystemNameResolver.h"
#include "net/names/UdpSocket.h"

namespace vantrel {

void NameServiceSettings::SetAllTimeouts(std::chrono::milliseconds timeout) {
  dnsTimeout = timeout;
  netBiosTimeout = timeout;
  multicastDnsTimeout = timeout;
}

std::chrono::milliseconds NameServiceSettings::LongestWait() const {
  return std::max({dnsTimeout, netBiosTimeout, multicastDnsTimeout});
}

namespace {

using Clock = std::chrono::steady_clock;
using QueryId = std::uint64_t;

// When the kernel pushes back on a send, it is tried again after this long at the latest.
constexpr auto kBusyRetry = std::chrono::milliseconds(10);
// Datagrams read from one socket per turn of the loop, so no source starves the others.
constexpr int kReceivesPerTurn = 512;
// The hosts file is looked at again (its stamp; read again only when that changed) when requests
// come and the last look is older than this: once per sweep, or per second of a long one.
constexpr auto kHostsRecheck = std::chrono::seconds(1);

// Transaction ids are random, so that an answer cannot be forged without seeing the query.
std::uint16_t RandomTransactionId() {
  std::uint16_t id = 0;
  if (::getrandom(&id, sizeof id, 0) == static_cast<ssize_t>(sizeof id)) return id;
  return static_cast<std::uint16_t>(std::random_device()() & 0xFFFF);
}

// Answers are matched on the address they came from and the transaction id they carry.
std::uint64_t MatchKey(Ipv4Address address, std::uint16_t transactionId) {
  return (std::uint64_t{address.Value()} << 16) | transactionId;
}

std::optional<std::uint16_t> TransactionIdOf(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 2) return std::nullopt;
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::min<long long>(left, 60'000));
}

// The two sources that this loop asks itself; DNS goes through c-ares.
constexpr std::array<NameSource, 2> kDatagramSources{NameSource::NetBios, NameSource::MulticastDns};
std::size_t DatagramIndex(NameSource source) { return source == NameSource::NetBios ? 0 : 1; }

}  // namespace

// What Resolve posts and the loop takes: new requests and the ids of stopped ones. Shared by the
// caller threads, the stop callbacks and the loop thread; the notifier wakes the loop.
class NameService::Inbox {
 public:
  struct Batch;
  QueryId NextId() { return nextId_.fetch_add(1, std::memory_order_relaxed); }
  void Post(std::unique_ptr<Request> request);
  void PostCancel(QueryId id);
  void Wake() const { wake_.Notify(); }
  void ClearWake() const { wake_.Drain(); }
  int WakeDescriptor() const { return wake_.Descriptor(); }
  Batch Take();

 private:
  // Declared first: every Request below holds a stop callback that locks it.
  std::mutex mutex_;
  Notifier wake_;
  std::atomic<QueryId> nextId_{1};
  std::vector<std::unique_ptr<Request>> requests_;
  std::vector<QueryId> cancelled_;
};

// Runs on whichever thread requests the stop. It only posts the id: the loop drops the query.
struct NameService::WakeOnStop {
  Inbox* inbox;
  QueryId id;
  void operator()() const { inbox->PostCancel(id); }
};

// A query as Resolve hands it over. Its stop callback wakes the loop to drop it.
struct NameService::Request {
  QueryId id = 0;
  Ipv4Address address;
  std::stop_token stop;
  NameResolver::Done done;
  std::optional<std::stop_callback<WakeOnStop>> onStop;
};

struct NameService::Inbox::Batch {
  std::vector<std::unique_ptr<Request>> requests;
  std::vector<QueryId> cancelled;
};

void NameService::Inbox::Post(std::unique_ptr<Request> request) {
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  Wake();
}

void NameService::Inbox::PostCancel(QueryId id) {
  {
    const std::lock_guard lock(mutex_);
    cancelled_.push_back(id);
  }
  Wake();
}

NameService::Inbox::Batch NameService::Inbox::Take() {
  Batch batch;
  const std::lock_guard lock(mutex_);
  batch.requests.swap(requests_);
  batch.cancelled.swap(cancelled_);
  return batch;
}

// Everything that happens on the lookup thread. Queries live here from the moment the loop takes
// them until their name is delivered or they are dropped.
class NameService::Loop {
 public:
  Loop(const NameServiceSettings& settings, Inbox& inbox)
      : settings_(settings),
        inbox_(inbox),
        dns_(AresSettings{settings.dnsTimeout, settings.dnsServers}),
        sockets_{UdpSocket(), UdpSocket()} {
    if (settings.useHostsFile) {
      hosts_.emplace(settings.hostsFile, [&inbox] { inbox.Wake(); });
      // Read at once, so that the first sweep's first names do not wait for it.
      AskHosts(Clock::now());
    }
  }

  // Returns soon after `stop` is requested (the inbox's notifier wakes it). Open queries are
  // dropped with the loop, without their `done`.
  void Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      TakeInbox();
      StartWaiting();
      const Clock::time_point now = Clock::now();
      RunTimers(now);
      FlushSends();
      WaitAndProcess(stop);
    }
  }

 private:
  enum class TimerKind { DnsDeadline, NetBiosResend, NetBiosDeadline, MulticastDnsResend, MulticastDnsDeadline };

  struct Timer {
    Clock::time_point at;
    QueryId query;
    TimerKind kind;
    bool operator>(const Timer& other) const { return at > other.at; }
  };

  struct Query {
    std::unique_ptr<Request> request;
    NameRace race;
    std::array<std::uint16_t, 2> transactionIds{};
  };

  // ---- Taking requests and cancellations ----

  void TakeInbox() {
    Inbox::Batch batch = inbox_.Take();
    bool dropped = false;
    for (const QueryId id : batch.cancelled) dropped |= Drop(id);
    // Lookups that only dropped queries still wait for are ended at once, so c-ares holds
    // nothing of an aborted scan.
    if (dropped && dns_.Pending() > 0 && !AnyWaitsForDns()) dns_.CancelAll();
    for (auto& request : batch.requests) {
      if (!request->stop.stop_requested()) waiting_.push_back(std::move(request));
    }
    // Stopped requests in the batch are destroyed here, outside the inbox's lock.
    if (!waiting_.empty() && hosts_ && hosts_->Finished(hostsCheck_) &&
        Clock::now() - hostsAskedAt_ >= kHostsRecheck)
      AskHosts(Clock::now());
  }

  // ---- The hosts file ----

  void AskHosts(Clock::time_point now) {
    hostsCheck_ = hosts_->Check();
    hostsAskedAt_ = now;
  }

  // Starts the requests that came, once the hosts file's table is current.
  void StartWaiting() {
    if (waiting_.empty() || (hosts_ && !hosts_->Finished(hostsCheck_))) return;
    const std::shared_ptr<const HostsTable> table = hosts_ ? hosts_->Table() : nullptr;
    std::vector<std::unique_ptr<Request>> starting;
    starting.swap(waiting_);
    for (auto& request : starting) {
      if (request->stop.stop_requested()) continue;
      std::string name = table ? table->NameOf(request->address) : std::string();
      if (name.empty())
        Start(std::move(request));
      else
        DeliverFromHostsFile(std::move(request), std::move(name));
    }
  }

  // A name from the hosts file ranks first: nothing else is asked.
  static void DeliverFromHostsFile(std::unique_ptr<Request> request, std::string name) {
    const std::stop_token stop = request->stop;
    NameResolver::Done done = std::move(request->done);
    request.reset();  // unregisters the stop callback first, as Deliver does
    if (!stop.stop_requested()) done(std::move(name));
  }

  bool Drop(QueryId id) {
    const auto found = queries_.find(id);
    if (found == queries_.end()) return false;
    std::unique_ptr<Query> query = std::move(found->second);
    queries_.erase(found);
    ForgetMatches(*query);
    return true;
  }

  bool AnyWaitsForDns() const {
    return std::any_of(queries_.begin(), queries_.end(),
                       [](const auto& entry) { return !entry.second->race.IsSettled(NameSource::Dns); });
  }

  // ---- Starting a query ----

  void Start(std::unique_ptr<Request> request) {
    const QueryId id = request->id;
    const Ipv4Address address = request->address;
    auto query = std::make_unique<Query>();
    query->request = std::move(request);
    queries_.emplace(id, std::move(query));
    dns_.LookupAddress(address, [this, id](std::optional<std::string> name) {
      if (name) Settle(id, NameSource::Dns, std::move(*name));
    });
    const auto found = queries_.find(id);
    if (found == queries_.end()) return;
    const Clock::time_point now = Clock::now();
    timers_.push({now + settings_.dnsTimeout, id, TimerKind::DnsDeadline});
    StartDatagramQuery(id, *found->second, NameSource::NetBios, settings_.netBiosTimeout, now);
    StartDatagramQuery(id, *found->second, NameSource::MulticastDns, settings_.multicastDnsTimeout, now);
  }

  void StartDatagramQuery(QueryId id, Query& query, NameSource source, std::chrono::milliseconds timeout,
                          Clock::time_point now) {
    auto& matches = matches_[DatagramIndex(source)];
    std::uint16_t transactionId = RandomTransactionId();
    while (matches.contains(MatchKey(query.request->address, transactionId))) ++transactionId;
    query.transactionIds[DatagramIndex(source)] = transactionId;
    matches.emplace(MatchKey(query.request->address, transactionId), id);
    outgoing_[DatagramIndex(source)].push_back(id);
    const bool netBios = source == NameSource::NetBios;
    timers_.push({now + timeout / 2, id, netBios ? TimerKind::NetBiosResend : TimerKind::MulticastDnsResend});
    timers_.push({now + timeout, id, netBios ? TimerKind::NetBiosDeadline : TimerKind::MulticastDnsDeadline});
  }

  // ---- Settling and delivering ----

  void Settle(QueryId id, NameSource source, std::string name) {
    const auto found = queries_.find(id);
    if (found == queries_.end()) return;
    Query& query = *found->second;
    query.race.Settle(source, std::move(name));
    if (source != NameSource::Dns) ForgetMatch(query, source);
    if (auto decision = query.race.Decision()) Deliver(id, std::move(*decision));
  }

  void Deliver(QueryId id, std::string name) {
    const auto found = queries_.find(id);
    std::unique_ptr<Query> query = std::move(found->second);
    queries_.erase(found);
    ForgetMatches(*query);
    const std::stop_token stop = query->request->stop;
    NameResolver::Done done = std::move(query->request->done);
    // The stop callback is unregistered before `done` runs, so a stop requested from inside
    // `done` does not post for a query that is gone.
    query.reset();
    if (!stop.stop_requested()) done(std::move(name));
  }

  void ForgetMatch(const Query& query, NameSource source) {
    const std::size_t index = DatagramIndex(source);
    const auto key = MatchKey(query.request->address, query.transactionIds[index]);
    const auto found = matches_[index].find(key);
    if (found != matches_[index].end() && found->second == query.request->id) matches_[index].erase(found);
  }

  void ForgetMatches(const Query& query) {
    for (const NameSource source : kDatagramSources) ForgetMatch(query, source);
  }

  // ---- Timers ----

  void RunTimers(Clock::time_point now) {
    while (!timers_.empty() && timers_.top().at <= now) {
      const Timer timer = timers_.top();
      timers_.pop();
      OnTimer(timer);
    }
  }

  void OnTimer(const Timer& timer) {
    const auto found = queries_.find(timer.query);
    if (found == queries_.end()) return;
    switch (timer.kind) {
      case TimerKind::DnsDeadline:
        Settle(timer.query, NameSource::Dns, {});
        break;
      case TimerKind::NetBiosResend:
        Resend(timer.query, *found->second, NameSource::NetBios);
        break;
      case TimerKind::NetBiosDeadline:
        Settle(timer.query, NameSource::NetBios, {});
        break;
      case TimerKind::MulticastDnsResend:
        Resend(timer.query, *found->second, NameSource::MulticastDns);
        break;
      case TimerKind::MulticastDnsDeadline:
        Settle(timer.query, NameSource::MulticastDns, {});
        break;
    }
  }

  // A second datagram with the same transaction id, in case the first or its answer was lost.
  void Resend(QueryId id, const Query& query, NameSource source) {
    if (!query.race.IsSettled(source)) outgoing_[DatagramIndex(source)].push_back(id);
  }

  // ---- Sending ----

  void FlushSends() {
    for (const NameSource source : kDatagramSources) FlushSends(source);
  }

  void FlushSends(NameSource source) {
    const std::size_t index = DatagramIndex(source);
    auto& queue = outgoing_[index];
    busy_[index] = false;
    while (!queue.empty()) {
      const QueryId id = queue.front();
      const auto found = queries_.find(id);
      if (found == queries_.end() || found->second->race.IsSettled(source)) {
        queue.pop_front();
        continue;
      }
      const Query& query = *found->second;
      const std::uint16_t transactionId = query.transactionIds[index];
      const bool netBios = source == NameSource::NetBios;
      const std::vector<std::uint8_t> datagram =
          netBios ? BuildNodeStatusQuery(transactionId) : BuildPtrQuery(transactionId, query.request->address);
      const auto outcome = sockets_[index].SendTo(
          query.request->address, netBios ? settings_.netBiosPort : settings_.multicastDnsPort, datagram);
      if (outcome == UdpSocket::SendOutcome::Busy) {
        busy_[index] = true;
        return;
      }
      queue.pop_front();
      if (outcome == UdpSocket::SendOutcome::Failed) Settle(id, source, {});
    }
  }

  // ---- Waiting ----

  void WaitAndProcess(const std::stop_token& stop) {
    const Clock::time_point now = Clock::now();
    int wait = 60'000;
    if (!timers_.empty()) wait = MillisecondsUntil(timers_.top().at, now);
    if (const auto dnsWait = dns_.NextTimeout()) wait = std::min<int>(wait, static_cast<int>(dnsWait->count()));
    if (busy_[0] || busy_[1]) wait = std::min<int>(wait, static_cast<int>(kBusyRetry.count()));

    std::vector<pollfd> watched;
    watched.push_back({inbox_.WakeDescriptor(), POLLIN, 0});
    for (std::size_t i = 0; i < sockets_.size(); ++i)
      watched.push_back({sockets_[i].Descriptor(), static_cast<short>(POLLIN | (busy_[i] ? POLLOUT : 0)), 0});
    for (const auto& [fd, interest] : dns_.Sockets())
      watched.push_back({fd, static_cast<short>((interest.read ? POLLIN : 0) | (interest.write ? POLLOUT : 0)), 0});

    if (stop.stop_requested()) return;
    if (::poll(watched.data(), watched.size(), wait) < 0) {
      if (errno == EINTR) return;
      throw std::system_error(errno, std::generic_category(), "poll failed in the name lookups");
    }
    if (watched[0].revents != 0) inbox_.ClearWake();
    for (std::size_t i = 0; i < sockets_.size(); ++i)
      if (watched[1 + i].revents & (POLLIN | POLLERR)) ReceiveAnswers(kDatagramSources[i]);
    for (std::size_t i = 1 + sockets_.size(); i < watched.size(); ++i) {
      const short events = watched[i].revents;
      if (events == 0) continue;
      dns_.Process(watched[i].fd, (events & (POLLIN | POLLERR | POLLHUP)) != 0, (events & POLLOUT) != 0);
    }
    if (const auto dnsWait = dns_.NextTimeout(); dnsWait && dnsWait->count() == 0) dns_.ProcessTimeouts();
  }

  // ---- Receiving ----

  void ReceiveAnswers(NameSource source) {
    const std::size_t index = DatagramIndex(source);
    const std::uint16_t expectedPort =
        source == NameSource::NetBios ? settings_.netBiosPort : settings_.multicastDnsPort;
    for (int i = 0; i < kReceivesPerTurn; ++i) {
      const auto datagram = sockets_[index].Receive();
      if (!datagram) return;
      const auto transactionId = TransactionIdOf(datagram->bytes);
      // Only the queried address, from the port it was asked on, with the query's id counts.
      if (!transactionId || datagram->fromPort != expectedPort) continue;
      const auto match = matches_[index].find(MatchKey(datagram->from, *transactionId));
      if (match == matches_[index].end()) continue;
      const QueryId id = match->second;
      const Query& query = *queries_.at(id);
      std::string name = source == NameSource::NetBios
                             ? ParseNodeStatusAnswer(datagram->bytes, *transactionId)
                             : ParsePtrAnswer(datagram->bytes, *transactionId, query.request->address);
      Settle(id, source, std::move(name));
    }
  }

  const NameServiceSettings settings_;
  Inbox& inbox_;
  AresChannel dns_;
  // Absent when the hosts file is not to be read. Its thread wakes the loop when a check ends.
  std::optional<HostsFileReader> hosts_;
  std::uint64_t hostsCheck_ = 0;  // the check that waiting requests wait for
  Clock::time_point hostsAskedAt_;
  // Requests taken from the inbox and not started yet.
  std::vector<std::unique_ptr<Request>> waiting_;
  // Indexed by DatagramIndex: NetBIOS, multicast DNS.
  std::array<UdpSocket, 2> sockets_;
  std::array<std::unordered_map<std::uint64_t, QueryId>, 2> matches_;
  std::array<std::deque<QueryId>, 2> outgoing_;
  std::array<bool, 2> busy_{};
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
  // Declared last, so queries (and their stop callbacks) go before the channel that may still
  // hold their lookups.
  std::unordered_map<QueryId, std::unique_ptr<Query>> queries_;
};

NameService::NameService(NameServiceSettings settings) : inbox_(std::make_unique<Inbox>()) {
  auto loop = std::make_unique<Loop>(settings, *inbox_);
  thread_ = std::jthread([loop = std::move(loop)](std::stop_token stop) mutable {
    loop->Run(stop);
    loop.reset();
  });
}

NameService::~NameService() {
  thread_.request_stop();
  inbox_->Wake();
  thread_.join();
}

void NameService::Resolve(Ipv4Address address, std::stop_token stop, Done done) {
  if (stop.stop_requested()) return;
  auto request = std::make_unique<Request>();
  request->id = inbox_->NextId();
  request->address = address;
  request->stop = stop;
  request->done = std::move(done);
  // Registered before posting: a stop from now on reaches the loop, which also checks the token
  // when it takes the request.
  request->onStop.emplace(stop, WakeOnStop{inbox_.get(), request->id});
  inbox_->Post(std::move(request));
}

std::unique_ptr<NameResolver> MakeNameResolver(const NameServiceSettings& settings) {
  try {
    return std::make_unique<NameService>(settings);
  } catch (const NameServiceError&) {
    return std::make_unique<SystemNameResolver>();
  }
}

}  // namespace vantrel
