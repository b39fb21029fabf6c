#include "net/names/NameService.h"

#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <numeric>
#include <span>
#include <optional>
#include <random>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "io/Notifier.h"
#include "io/UniqueFd.h"
#include "net/names/DnsMessage.h"
#include "net/names/HostsFile.h"
#include "net/names/NameRace.h"
#include "net/names/NameServers.h"
#include "net/names/NetBiosName.h"
#include "net/names/QueryPorts.h"
#include "net/names/SystemNameResolver.h"
#include "net/names/UdpSocket.h"

namespace vantrel {

void NameServiceSettings::SetAllTimeouts(std::chrono::milliseconds timeout) {
  dnsTimeout = timeout;
  netBiosTimeout = timeout;
  multicastDnsTimeout = timeout;
}

namespace {

using Clock = std::chrono::steady_clock;
// A query: the address asked about and a serial number, unique among the open queries of an
// address (it wraps after 2^32 queries, long after any of them ended).
struct QueryId {
  std::uint32_t address = 0;
  std::uint32_t serial = 0;
  bool operator==(const QueryId&) const = default;
};

// When the kernel pushes back on a send, it is tried again after this long at the latest.
constexpr auto kBusyRetry = std::chrono::milliseconds(10);
// Datagrams read from one source's sockets per turn of the loop, so no source starves the others.
constexpr int kReceivesPerTurn = 512;
// Pacing: in one turn of the loop at most this many requests start and this many datagrams
// leave, so that a whole block of requests arriving at once never holds the timers and the
// answers back for long.
constexpr std::size_t kStartsPerTurn = 4096;
constexpr std::size_t kSendsPerTurn = 6144;
// Datagrams of one source taken off its queue at a time, to be sent socket by socket: enough
// that each of the (at most kMostPorts) sockets sends many in one system call.
constexpr std::size_t kSendChunk = 2048;
// Queries that share one source port (QueryPorts.h) while fewer than kMostPorts are open; the
// descriptors of all three sources together stay well within the usual limit of 1,024.
constexpr std::size_t kQueriesPerPort = 16;
constexpr std::size_t kMostPorts = 64;
// Answers from an address that match none of its open queries (another transaction id, port or
// socket) before that address gets no name from the source for the rest of the sweep. A real
// host never sends one: guessing the id of its query is all a forger can do.
constexpr int kWrongAnswersBarred = 4;
// The hosts file is looked at again (its stamp; read again only when that changed) when requests
// come and the last look is older than this: once per sweep, or per second of a long one.
constexpr auto kHostsRecheck = std::chrono::seconds(1);

// Transaction ids are random, so that an answer cannot be forged without seeing the query. They
// come from the kernel's random bytes, fetched a batch at a time: one call for each 2,048 ids
// instead of one for each query, which counts for a block of 65,536 addresses asked at once.
class TransactionIds {
 public:
  std::uint16_t Next() {
    if (next_ == ids_.size()) Refill();
    return ids_[next_++];
  }

 private:
  void Refill() {
    const std::size_t bytes = sizeof ids_;
    if (::getrandom(ids_.data(), bytes, 0) != static_cast<ssize_t>(bytes)) {
      std::random_device device;
      for (std::uint16_t& id : ids_) id = static_cast<std::uint16_t>(device() & 0xFFFF);
    }
    next_ = 0;
  }

  std::array<std::uint16_t, 2048> ids_{};
  std::size_t next_ = ids_.size();
};

std::optional<std::uint16_t> TransactionIdOf(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 2) return std::nullopt;
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::min<long long>(left, 60'000));
}

// Every source is asked with datagrams of our own: DNS (the name servers), NetBIOS and multicast
// DNS (the address itself).
constexpr std::array<NameSource, 3> kDatagramSources{NameSource::Dns, NameSource::NetBios, NameSource::MulticastDns};
std::size_t DatagramIndex(NameSource source) { return static_cast<std::size_t>(source); }

}  // namespace

// What Resolve posts and the loop takes: new requests, and whether a stop token in use was
// stopped. Shared by the caller threads, the stop callbacks and the loop thread; the notifier
// wakes the loop.
class NameService::Inbox {
 public:
  struct Batch;
  std::uint32_t NextSerial() { return nextSerial_.fetch_add(1, std::memory_order_relaxed); }
  void Post(Request request);
  // Makes sure a stop of `stop` wakes the loop. One callback per token in use, not one per
  // request: the requests of a scan share its token, and a block of 65,536 requests would
  // otherwise hold as many callbacks.
  void Watch(const std::stop_token& stop);
  // A watched token was stopped (from its stop callback, on whichever thread stopped it).
  void PostStopped();
  // Drops the callbacks of tokens that have been stopped; on the loop thread, after it has
  // dropped their queries.
  void ForgetStopped();
  void Wake() const { wake_.Notify(); }
  void ClearWake() const { wake_.Drain(); }
  int WakeDescriptor() const { return wake_.Descriptor(); }
  Batch Take();

 private:
  struct Watched;

  // Declared first: the stop callbacks below lock it.
  std::mutex mutex_;
  Notifier wake_;
  std::atomic<std::uint32_t> nextSerial_{1};
  std::vector<Request> requests_;
  bool stopped_ = false;
  // Its own lock: a callback registered on a token already stopped runs at once and takes mutex_.
  std::mutex watchesMutex_;
  std::vector<Watched> watches_;
};

// Runs on whichever thread requests the stop. It only tells the loop, which drops the queries
// whose token was stopped.
struct NameService::WakeOnStop {
  Inbox* inbox;
  void operator()() const { inbox->PostStopped(); }
};

struct NameService::Inbox::Watched {
  std::stop_token token;
  std::unique_ptr<std::stop_callback<WakeOnStop>> callback;
};

// A query as Resolve hands it over; the loop drops it once its token is stopped.
struct NameService::Request {
  QueryId id;
  std::stop_token stop;
  NameResolver::Done done;

  Ipv4Address Address() const { return Ipv4Address(id.address); }
};

struct NameService::Inbox::Batch {
  std::vector<Request> requests;
  bool stopped = false;
};

void NameService::Inbox::Post(Request request) {
  bool wasEmpty = false;
  {
    const std::lock_guard lock(mutex_);
    wasEmpty = requests_.empty();
    requests_.push_back(std::move(request));
  }
  // Requests already waiting have woken the loop, which takes them all at once (Take): a block of
  // rows asked for in a row costs one wake, not one each.
  if (wasEmpty) Wake();
}

void NameService::Inbox::Watch(const std::stop_token& stop) {
  if (!stop.stop_possible()) return;
  const std::lock_guard lock(watchesMutex_);
  for (const Watched& watched : watches_) {
    if (watched.token == stop) return;
  }
  watches_.push_back({stop, std::make_unique<std::stop_callback<WakeOnStop>>(stop, WakeOnStop{this})});
}

void NameService::Inbox::PostStopped() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  Wake();
}

void NameService::Inbox::ForgetStopped() {
  std::vector<Watched> stopped;
  {
    const std::lock_guard lock(watchesMutex_);
    const auto firstStopped = std::partition(watches_.begin(), watches_.end(),
                                             [](const Watched& watched) { return !watched.token.stop_requested(); });
    stopped.assign(std::make_move_iterator(firstStopped), std::make_move_iterator(watches_.end()));
    watches_.erase(firstStopped, watches_.end());
  }
  // Destroyed outside the lock: a callback still running on the stopping thread is waited for.
}

NameService::Inbox::Batch NameService::Inbox::Take() {
  Batch batch;
  const std::lock_guard lock(mutex_);
  batch.requests.swap(requests_);
  batch.stopped = std::exchange(stopped_, false);
  return batch;
}

// Everything that happens on the lookup thread. Queries live here from the moment the loop takes
// them until their name is delivered or they are dropped.
class NameService::Loop {
 public:
  Loop(const NameServiceSettings& settings, Inbox& inbox)
      : settings_(settings), inbox_(inbox), nameServers_(ReadNameServers(settings.dnsServers)) {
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
      RunTimers(Clock::now());
      FlushSends();
      WaitAndProcess(stop);
    }
  }

 private:
  // When a query's first datagram of a source left.
  struct Departure {
    Clock::time_point at;
    QueryId query;
  };

  struct Query {
    explicit Query(Request asked) : request(std::move(asked)) {}

    Request request;
    NameRace race;
    // Per datagram source (DatagramIndex): the query's transaction id, the socket it holds until
    // that source settles (kNoSocket when none), and whether its first datagram has left (its
    // deadlines then run).
    std::array<std::uint16_t, kDatagramSources.size()> transactionIds{};
    std::array<QueryPorts::SocketId, kDatagramSources.size()> sockets{};
    std::array<bool, kDatagramSources.size()> sent{};
    // The name server (in nameServers_) that the next DNS datagram goes to, and how many servers
    // said they could not answer.
    std::uint8_t dnsServer = 0;
    std::uint8_t dnsFailures = 0;
  };

  static constexpr QueryPorts::SocketId kNoSocket = 0;  // QueryPorts numbers its sockets from 1

  // The open queries by address: an answer is matched by address (the one asked, or the one a
  // name server's answer repeats), socket and transaction id. Each query in place in its node: a
  // block of 65,536 asked at once keeps one allocation per query.
  using QueryTable = std::unordered_multimap<std::uint32_t, Query>;

  QueryTable::iterator Find(QueryId id) {
    const auto [first, last] = queries_.equal_range(id.address);
    const auto found = std::find_if(first, last, [id](const auto& entry) { return entry.second.request.id == id; });
    return found == last ? queries_.end() : found;
  }

  // What the loop keeps for each source.
  struct DatagramSource {
    QueryPorts ports{kQueriesPerPort, kMostPorts};
    // The timers: a query's second datagram and its deadline come a fixed time after its first
    // datagram left, so they come due in the order of the departures, and one queue holds both
    // (16 bytes per query, for a block of 65,536 asked at once). Departures before
    // `resendsPassed` have had their resend time.
    std::deque<Departure> departures;
    std::size_t resendsPassed = 0;
    // Answers from an address that matched none of its open queries, in this sweep, and the
    // addresses that sent too many and get no name from this source until the sweep ends.
    std::unordered_map<std::uint32_t, int> wrongAnswers;
    std::unordered_set<std::uint32_t> barred;
    // First datagrams go before second ones, so that under load every query is asked (and its
    // deadline started) before any is asked again.
    std::deque<QueryId> outgoing;
    std::deque<QueryId> resends;
    std::optional<QueryPorts::SocketId> busy;  // the socket the kernel pushed back on
  };

  // ---- Taking requests and cancellations ----

  void TakeInbox() {
    Inbox::Batch batch = inbox_.Take();
    if (batch.stopped) {
      DropStopped();
      inbox_.ForgetStopped();
    }
    for (Request& request : batch.requests) {
      if (!request.stop.stop_requested()) waiting_.push_back(std::move(request));
    }
    // Stopped requests in the batch are destroyed here, outside the inbox's lock.
    if (!batch.requests.empty() && hosts_ && hosts_->Finished(hostsCheck_) &&
        Clock::now() - hostsAskedAt_ >= kHostsRecheck)
      AskHosts(Clock::now());
  }

  // Drops the queries whose stop was requested.
  void DropStopped() {
    std::vector<QueryId> stopped;
    for (const auto& [address, query] : queries_) {
      if (query.request.stop.stop_requested()) stopped.push_back(query.request.id);
    }
    for (const QueryId id : stopped) Drop(id);
  }

  void Drop(QueryId id) {
    const auto found = Find(id);
    if (found != queries_.end()) Remove(found);
  }

  // Takes the query out of the table; it lives on in the node handle returned.
  QueryTable::node_type Remove(QueryTable::iterator found) {
    ReleaseSockets(found->second);
    auto node = queries_.extract(found);
    if (queries_.empty() && waiting_.empty()) EndSweep();
    return node;
  }

  // ---- The hosts file ----

  void AskHosts(Clock::time_point now) {
    hostsCheck_ = hosts_->Check();
    hostsAskedAt_ = now;
  }

  bool HostsReady() const { return !hosts_ || hosts_->Finished(hostsCheck_); }

  // Starts the requests that came, once the hosts file's table is current; a turn's share at a
  // time, so that timers and answers are served between shares.
  void StartWaiting() {
    if (waiting_.empty() || !HostsReady()) return;
    const std::shared_ptr<const HostsTable> table = hosts_ ? hosts_->Table() : nullptr;
    for (std::size_t started = 0; started < kStartsPerTurn && !waiting_.empty(); ++started) {
      Request request = std::move(waiting_.front());
      waiting_.pop_front();
      if (request.stop.stop_requested()) continue;
      std::string name = table ? table->NameOf(request.Address()) : std::string();
      if (name.empty())
        Start(std::move(request));
      else
        DeliverFromHostsFile(std::move(request), std::move(name));
    }
  }

  // A name from the hosts file ranks first: nothing else is asked.
  static void DeliverFromHostsFile(Request request, std::string name) {
    const std::stop_token stop = std::move(request.stop);
    NameResolver::Done done = std::move(request.done);
    request = {};  // gone before `done` runs, as in Deliver
    if (!stop.stop_requested()) done(std::move(name));
  }

  // ---- Starting a query ----

  void Start(Request request) {
    const QueryId id = request.id;
    queries_.emplace(id.address, Query(std::move(request)));
    for (const NameSource source : kDatagramSources) {
      const auto found = Find(id);
      if (found == queries_.end()) return;
      StartDatagramQuery(id, found->second, source);
    }
  }

  // Takes a socket and a transaction id and queues the first datagram; its deadlines start when
  // it leaves (FlushSends).
  void StartDatagramQuery(QueryId id, Query& query, NameSource source) {
    const std::size_t index = DatagramIndex(source);
    DatagramSource& datagrams = sources_[index];
    const Ipv4Address address = query.request.Address();
    const bool unasked = source == NameSource::Dns ? nameServers_.empty() : datagrams.barred.contains(address.Value());
    const std::optional<QueryPorts::SocketId> socket = unasked ? std::nullopt : datagrams.ports.Take();
    if (!socket) {
      Settle(id, source, {});
      return;
    }
    // An answer is matched by address, socket and transaction id: no two open queries of an
    // address share the last two.
    const auto siblings = queries_.equal_range(address.Value());
    const auto taken = [&](std::uint16_t transactionId) {
      return std::any_of(siblings.first, siblings.second, [&](const auto& other) {
        const Query& sibling = other.second;
        return sibling.sockets[index] == *socket && sibling.transactionIds[index] == transactionId;
      });
    };
    std::uint16_t transactionId = transactionIds_.Next();
    while (taken(transactionId)) ++transactionId;
    query.transactionIds[index] = transactionId;
    query.sockets[index] = *socket;
    datagrams.outgoing.push_back(id);
  }

  // ---- Settling and delivering ----

  void Settle(QueryId id, NameSource source, std::string name) {
    const auto found = Find(id);
    if (found == queries_.end()) return;
    Query& query = found->second;
    query.race.Settle(source, std::move(name));
    ReleaseSocket(query, source);
    if (auto decision = query.race.Decision()) Deliver(found, std::move(*decision));
  }

  void Deliver(QueryTable::iterator found, std::string name) {
    auto node = Remove(found);
    const std::stop_token stop = node.mapped().request.stop;
    NameResolver::Done done = std::move(node.mapped().request.done);
    // The query is gone before `done` runs: a stop requested from inside `done` finds nothing of
    // it to drop.
    node = {};
    if (!stop.stop_requested()) done(std::move(name));
  }

  // The query no longer waits on this source: it lets go of its socket (closed once no query
  // holds it), and answers from the source no longer match it.
  void ReleaseSocket(Query& query, NameSource source) {
    const std::size_t index = DatagramIndex(source);
    if (query.sockets[index] == kNoSocket) return;
    sources_[index].ports.Release(query.sockets[index]);
    query.sockets[index] = kNoSocket;
  }

  void ReleaseSockets(Query& query) {
    for (const NameSource source : kDatagramSources) ReleaseSocket(query, source);
  }

  // No query is open: the sweep is over, and what its answers taught is forgotten.
  void EndSweep() {
    for (DatagramSource& datagrams : sources_) {
      datagrams.wrongAnswers.clear();
      datagrams.barred.clear();
    }
  }

  // ---- Timers ----

  // How long after its first datagram a source's query is asked again, and when it ends. A name
  // server may have to ask others first: its second try goes after a third of the time (to the
  // next server); hosts answer NetBIOS and multicast DNS from their own tables.
  std::chrono::milliseconds ResendAfter(NameSource source) const {
    return source == NameSource::Dns ? Timeout(source) / 3 : Timeout(source) / 2;
  }
  std::chrono::milliseconds Timeout(NameSource source) const {
    switch (source) {
      case NameSource::Dns:
        return settings_.dnsTimeout;
      case NameSource::NetBios:
        return settings_.netBiosTimeout;
      case NameSource::MulticastDns:
        break;
    }
    return settings_.multicastDnsTimeout;
  }

  // When the next timer of any source comes due.
  std::optional<Clock::time_point> NextTimer() const {
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
    for (const NameSource source : kDatagramSources) {
      const DatagramSource& datagrams = sources_[DatagramIndex(source)];
      if (datagrams.departures.empty()) continue;
      consider(datagrams.departures.front().at + Timeout(source));
      if (datagrams.resendsPassed < datagrams.departures.size())
        consider(datagrams.departures[datagrams.resendsPassed].at + ResendAfter(source));
    }
    return next;
  }

  void RunTimers(Clock::time_point now) {
    for (const NameSource source : kDatagramSources) {
      DatagramSource& datagrams = sources_[DatagramIndex(source)];
      while (datagrams.resendsPassed < datagrams.departures.size() &&
             datagrams.departures[datagrams.resendsPassed].at + ResendAfter(source) <= now) {
        const QueryId id = datagrams.departures[datagrams.resendsPassed++].query;
        if (const auto found = Find(id); found != queries_.end()) Resend(id, found->second, source);
      }
      while (!datagrams.departures.empty() && datagrams.departures.front().at + Timeout(source) <= now) {
        const QueryId id = datagrams.departures.front().query;
        datagrams.departures.pop_front();
        if (datagrams.resendsPassed > 0) --datagrams.resendsPassed;
        Settle(id, source, {});
      }
    }
  }

  // A second datagram with the same transaction id from the same socket, in case the first or
  // its answer was lost; a DNS query goes to the next name server, if there is one.
  void Resend(QueryId id, Query& query, NameSource source) {
    if (query.race.IsSettled(source)) return;
    if (source == NameSource::Dns) NextNameServer(query);
    sources_[DatagramIndex(source)].resends.push_back(id);
  }

  void NextNameServer(Query& query) const {
    query.dnsServer = static_cast<std::uint8_t>((query.dnsServer + 1) % nameServers_.size());
  }

  // ---- Sending ----

  // Sends a turn's share of the queued datagrams: every source's first datagrams before any
  // second ones, DNS first (its deadline, the longest, ends the sweep's names), so that under load
  // each query's deadlines start as early as they can. The first datagram of a query starts its
  // resend and deadline timers as it leaves.
  void FlushSends() {
    for (DatagramSource& datagrams : sources_) datagrams.busy.reset();
    std::size_t left = kSendsPerTurn;
    for (const bool firsts : {true, false}) {
      for (const NameSource source : kDatagramSources) {
        DatagramSource& datagrams = sources_[DatagramIndex(source)];
        std::deque<QueryId>& queue = firsts ? datagrams.outgoing : datagrams.resends;
        while (left > 0 && !queue.empty() && !datagrams.busy)
          left -= SendChunk(source, queue, std::min(kSendChunk, left));
      }
    }
  }

  // A datagram taken off a queue to be sent.
  struct Outgoing {
    QueryId query;
    QueryPorts::SocketId socket;
    Ipv4Address to;
    std::uint16_t port;
    std::vector<std::uint8_t> bytes;
    bool done = false;  // sent, or failed for good
  };

  // Takes up to `most` datagrams off the front of `queue` and sends them, those of one socket
  // together (a whole block of queries shares the sockets in turn, so neighbours in the queue
  // seldom share one). Returns how many were sent or failed for good. When the kernel pushes
  // back, the rest go back to the front of the queue in their order and `busy` names the socket.
  std::size_t SendChunk(NameSource source, std::deque<QueryId>& queue, std::size_t most) {
    const std::size_t index = DatagramIndex(source);
    DatagramSource& datagrams = sources_[index];
    std::vector<Outgoing> chunk;
    while (chunk.size() < most && !queue.empty()) {
      const QueryId id = queue.front();
      queue.pop_front();
      const auto found = Find(id);
      if (found == queries_.end() || found->second.sockets[index] == kNoSocket) continue;  // no longer waits on it
      chunk.push_back(DatagramOf(source, id, found->second));
    }
    std::vector<std::size_t> order(chunk.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return chunk[a].socket < chunk[b].socket; });
    std::size_t done = 0;
    for (std::size_t first = 0; first < order.size() && !datagrams.busy;) {
      std::size_t last = first;
      while (last < order.size() && chunk[order[last]].socket == chunk[order[first]].socket) ++last;
      done += SendGroup(source, chunk, std::span(order).subspan(first, last - first));
      first = last;
    }
    for (auto pending = chunk.rbegin(); pending != chunk.rend(); ++pending) {
      if (!pending->done) queue.push_front(pending->query);
    }
    return done;
  }

  // The query's datagram for `source`, and where it goes.
  Outgoing DatagramOf(NameSource source, QueryId id, const Query& query) const {
    const std::size_t index = DatagramIndex(source);
    const std::uint16_t transactionId = query.transactionIds[index];
    const Ipv4Address address = query.request.Address();
    const QueryPorts::SocketId socket = query.sockets[index];
    switch (source) {
      case NameSource::Dns: {
        const NameServer& server = nameServers_[query.dnsServer];
        return {id, socket, server.address, server.port, BuildPtrQuery(transactionId, address, Recursion::Desired)};
      }
      case NameSource::NetBios:
        return {id, socket, address, HostPort(source), BuildNodeStatusQuery(transactionId)};
      case NameSource::MulticastDns:
        break;
    }
    return {id, socket, address, HostPort(source), BuildPtrQuery(transactionId, address)};
  }

  // The port NetBIOS or multicast DNS queries go to on the host asked.
  std::uint16_t HostPort(NameSource source) const {
    return source == NameSource::NetBios ? settings_.netBiosPort : settings_.multicastDnsPort;
  }

  // Sends the datagrams of one socket (`group`: their places in `chunk`); returns how many were
  // sent or failed for good.
  std::size_t SendGroup(NameSource source, std::vector<Outgoing>& chunk, std::span<const std::size_t> group) {
    const std::size_t index = DatagramIndex(source);
    DatagramSource& datagrams = sources_[index];
    const QueryPorts::SocketId socketId = chunk[group.front()].socket;
    std::vector<UdpSocket::Outgoing> batch;
    batch.reserve(group.size());
    for (const std::size_t place : group) batch.push_back({chunk[place].to, chunk[place].port, chunk[place].bytes});
    std::size_t done = 0;
    while (done < group.size()) {
      // Looked up each time: settling the last query that holds it closes the socket.
      const UdpSocket* socket = datagrams.ports.Socket(socketId);
      if (socket == nullptr) {
        for (; done < group.size(); ++done) {
          chunk[group[done]].done = true;
          Settle(chunk[group[done]].query, source, {});
        }
        break;
      }
      const UdpSocket::BatchOutcome outcome = socket->SendMany(std::span(batch).subspan(done));
      const Clock::time_point now = Clock::now();
      for (std::size_t i = done; i < done + outcome.sent; ++i) {
        chunk[group[i]].done = true;
        StartDeadlines(chunk[group[i]].query, source, now);
      }
      done += outcome.sent;
      if (outcome.stopped == UdpSocket::SendOutcome::Sent) break;
      if (outcome.stopped == UdpSocket::SendOutcome::Busy) {
        datagrams.busy = socketId;
        break;
      }
      // The kernel will not send this one: the query gets nothing from this source.
      chunk[group[done]].done = true;
      Settle(chunk[group[done]].query, source, {});
      ++done;
    }
    return static_cast<std::size_t>(std::count_if(group.begin(), group.end(),
                                                  [&](std::size_t place) { return chunk[place].done; }));
  }

  // The query's first datagram from this source left at `now`: its resend and deadline run.
  void StartDeadlines(QueryId id, NameSource source, Clock::time_point now) {
    const std::size_t index = DatagramIndex(source);
    const auto found = Find(id);
    if (found == queries_.end() || found->second.sent[index]) return;
    found->second.sent[index] = true;
    sources_[index].departures.push_back({now, id});
  }

  // Whether the loop has work for its next turn without waiting: requests to start, or
  // datagrams to send that the kernel has not pushed back on.
  bool MoreToDo() const {
    if (!waiting_.empty() && HostsReady()) return true;
    return std::any_of(sources_.begin(), sources_.end(),
                       [](const DatagramSource& datagrams) {
                         return (!datagrams.outgoing.empty() || !datagrams.resends.empty()) && !datagrams.busy;
                       });
  }

  // ---- Waiting ----

  struct Watched {
    NameSource source;
    QueryPorts::SocketId socket;
  };

  void WaitAndProcess(const std::stop_token& stop) {
    const Clock::time_point now = Clock::now();
    int wait = 60'000;
    if (const auto timer = NextTimer()) wait = MillisecondsUntil(*timer, now);
    if (std::any_of(sources_.begin(), sources_.end(), [](const DatagramSource& datagrams) { return datagrams.busy; }))
      wait = std::min<int>(wait, static_cast<int>(kBusyRetry.count()));
    if (MoreToDo()) wait = 0;

    std::vector<pollfd> watched;
    std::vector<Watched> owners;
    watched.push_back({inbox_.WakeDescriptor(), POLLIN, 0});
    for (const NameSource source : kDatagramSources) {
      const DatagramSource& datagrams = sources_[DatagramIndex(source)];
      for (const auto& [socket, fd] : datagrams.ports.Descriptors()) {
        const bool busy = datagrams.busy == socket;
        watched.push_back({fd, static_cast<short>(POLLIN | (busy ? POLLOUT : 0)), 0});
        owners.push_back({source, socket});
      }
    }

    if (stop.stop_requested()) return;
    if (::poll(watched.data(), watched.size(), wait) < 0) {
      if (errno == EINTR) return;
      throw std::system_error(errno, std::generic_category(), "poll failed in the name lookups");
    }
    if (watched[0].revents != 0) inbox_.ClearWake();
    std::array<int, kDatagramSources.size()> budget;
    budget.fill(kReceivesPerTurn);
    for (std::size_t i = 0; i < owners.size(); ++i)
      if (watched[1 + i].revents & (POLLIN | POLLERR)) ReceiveAnswers(owners[i], budget);
  }

  // ---- Receiving ----

  // Reads the socket's datagrams, up to what is left of the source's share for this turn.
  void ReceiveAnswers(const Watched& from, std::array<int, kDatagramSources.size()>& budget) {
    int& left = budget[DatagramIndex(from.source)];
    ReceiveRefusals(from, left);
    for (; left > 0; --left) {
      // Looked up each time: settling the last query that holds it closes the socket.
      const UdpSocket* socket = sources_[DatagramIndex(from.source)].ports.Socket(from.socket);
      if (socket == nullptr) return;
      const auto datagram = socket->Receive();
      if (!datagram) return;
      OnDatagram(from, *datagram);
    }
  }

  // Only the queried address, from the port it was asked on, to the socket that asked, with the
  // query's transaction id, answers a query. Anything else from an address with open queries is
  // a wrong answer: a burst of them bars the address from this source for the sweep, since an
  // address that sends them is being forged (or forging).
  void OnDatagram(const Watched& from, const Datagram& datagram) {
    if (from.source == NameSource::Dns) {
      OnDnsDatagram(from, datagram);
      return;
    }
    const std::size_t index = DatagramIndex(from.source);
    const std::vector<QueryId> open = OpenQueries(datagram.from, from.source);
    if (open.empty()) return;  // nothing asked of it now: a late or stray datagram
    const bool netBios = from.source == NameSource::NetBios;
    const auto transactionId = TransactionIdOf(datagram.bytes);
    const auto match = std::find_if(open.begin(), open.end(), [&](QueryId id) {
      const Query& query = Find(id)->second;
      return transactionId && datagram.fromPort == HostPort(from.source) && query.sockets[index] == from.socket &&
             query.transactionIds[index] == *transactionId;
    });
    if (match == open.end()) {
      CountWrongAnswer(from.source, datagram.from, open);
      return;
    }
    std::string name = netBios ? ParseNodeStatusAnswer(datagram.bytes, *transactionId)
                               : ParsePtrAnswer(datagram.bytes, *transactionId, datagram.from);
    Settle(*match, from.source, std::move(name));
  }

  // The queries of `address` that still wait on `source`.
  std::vector<QueryId> OpenQueries(Ipv4Address address, NameSource source) const {
    std::vector<QueryId> open;
    const auto [first, last] = queries_.equal_range(address.Value());
    for (auto entry = first; entry != last; ++entry) {
      if (entry->second.sockets[DatagramIndex(source)] != kNoSocket) open.push_back(entry->second.request.id);
    }
    return open;
  }

  // A name server's response counts only from a server we ask, to the socket that asked, with the
  // query's id and question. Anything else is dropped; the server is never barred for it, since a
  // forger could bar it with a burst of its own.
  void OnDnsDatagram(const Watched& from, const Datagram& datagram) {
    const auto question = ParsePtrResponseQuestion(datagram.bytes);
    if (!question || std::find(nameServers_.begin(), nameServers_.end(),
                               NameServer{datagram.from, datagram.fromPort}) == nameServers_.end())
      return;
    const auto id = OpenQueryOn(from, question->address, question->id);
    auto response = id ? ReadPtrResponse(datagram.bytes, question->id, question->address) : std::nullopt;
    if (!response) return;
    if (response->serverFailed)
      OnServerFailed(*id, Find(*id)->second);
    else
      Settle(*id, NameSource::Dns, std::move(response->name));
  }

  // A query's datagram came back refused: no name server listens where it went or it cannot be
  // reached, or nothing on the host asked listens on that port. Only the query that went there
  // from this socket with the id (and, for DNS, the question) that the error quotes counts it,
  // as for an answer: the next name server is asked, or the source has no name for the host.
  void ReceiveRefusals(const Watched& from, int& left) {
    const std::size_t index = DatagramIndex(from.source);
    for (; left > 0; --left) {
      const UdpSocket* udp = sources_[index].ports.Socket(from.socket);
      if (udp == nullptr) return;
      const auto refusal = udp->ReceiveRefusal();
      if (!refusal) return;
      if (const auto refused = RefusedQuery(from, *refusal)) {
        if (from.source == NameSource::Dns)
          OnServerFailed(*refused, Find(*refused)->second);
        else
          Settle(*refused, from.source, {});
      }
    }
  }

  std::optional<QueryId> RefusedQuery(const Watched& from, const UdpSocket::Refusal& refusal) {
    if (from.source == NameSource::Dns) {
      const auto question = ParsePtrQuery(refusal.bytes);
      if (!question) return std::nullopt;
      const auto id = OpenQueryOn(from, question->address, question->id);
      const bool toItsServer =
          id && nameServers_[Find(*id)->second.dnsServer] == NameServer{refusal.to, refusal.port};
      return toItsServer ? id : std::nullopt;
    }
    const auto transactionId = TransactionIdOf(refusal.bytes);
    if (!transactionId || refusal.port != HostPort(from.source)) return std::nullopt;
    return OpenQueryOn(from, refusal.to, *transactionId);
  }

  // The open query of `address` that asked from this socket with this transaction id.
  std::optional<QueryId> OpenQueryOn(const Watched& from, Ipv4Address address, std::uint16_t transactionId) {
    const std::size_t index = DatagramIndex(from.source);
    for (const QueryId id : OpenQueries(address, from.source)) {
      const Query& query = Find(id)->second;
      if (query.sockets[index] == from.socket && query.transactionIds[index] == transactionId) return id;
    }
    return std::nullopt;
  }

  // The server could not answer: the next one is asked at once, until every one has said so.
  void OnServerFailed(QueryId id, Query& query) {
    if (++query.dnsFailures >= nameServers_.size()) {
      Settle(id, NameSource::Dns, {});
      return;
    }
    NextNameServer(query);
    sources_[DatagramIndex(NameSource::Dns)].resends.push_back(id);
  }

  void CountWrongAnswer(NameSource source, Ipv4Address address, const std::vector<QueryId>& open) {
    DatagramSource& datagrams = sources_[DatagramIndex(source)];
    if (++datagrams.wrongAnswers[address.Value()] < kWrongAnswersBarred) return;
    datagrams.barred.insert(address.Value());
    for (const QueryId id : open) Settle(id, source, {});
  }

  const NameServiceSettings settings_;
  Inbox& inbox_;
  // Where DNS queries go, in the order they are tried.
  const std::vector<NameServer> nameServers_;
  // Absent when the hosts file is not to be read. Its thread wakes the loop when a check ends.
  std::optional<HostsFileReader> hosts_;
  std::uint64_t hostsCheck_ = 0;  // the check that waiting requests wait for
  Clock::time_point hostsAskedAt_;
  // Requests taken from the inbox and not started yet.
  std::deque<Request> waiting_;
  // Indexed by DatagramIndex: DNS, NetBIOS, multicast DNS. Each hears of the ICMP errors its
  // queries bring back: a name server that cannot be reached, or a host where nothing listens on
  // the port asked, is known at once rather than at the deadline.
  std::array<DatagramSource, kDatagramSources.size()> sources_;
  TransactionIds transactionIds_;
  QueryTable queries_;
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
  Request request{{address.Value(), inbox_->NextSerial()}, stop, std::move(done)};
  // Watched before posting: a stop from now on reaches the loop, which also checks the token when
  // it takes the request.
  inbox_->Watch(stop);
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
