#include "net/names/NameService.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "io/Notifier.h"
#include "net/names/DepartureQueue.h"
#include "net/names/DnsSource.h"
#include "net/names/HostsFile.h"
#include "net/names/MulticastDnsSource.h"
#include "net/names/NameServers.h"
#include "net/names/NetBiosSource.h"
#include "net/names/QueryPorts.h"
#include "net/names/QueryTable.h"
#include "net/names/SystemNameResolver.h"
#include "net/names/TransactionIds.h"
#include "net/names/UdpSocket.h"

namespace vantrel {

void NameServiceSettings::SetAllTimeouts(std::chrono::milliseconds timeout) {
  dnsTimeout = timeout;
  netBiosTimeout = timeout;
  multicastDnsTimeout = timeout;
}

namespace {

using Clock = std::chrono::steady_clock;
using Lane = DepartureQueue::Lane;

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
// The hosts file is looked at again (its stamp; read again only when that changed) when requests
// come and the last look is older than this: once per sweep, or per second of a long one.
constexpr auto kHostsRecheck = std::chrono::seconds(1);

static_assert(std::is_same_v<SocketId, QueryPorts::SocketId>);

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::min<long long>(left, 60'000));
}

}  // namespace

// What Resolve posts and the loop takes: new requests, and whether a stop token in use was
// stopped. Shared by the caller threads, the stop callbacks and the loop thread; the notifier
// wakes the loop.
class NameService::Inbox {
 public:
  struct Batch;
  std::uint32_t NextSerial() { return nextSerial_.fetch_add(1, std::memory_order_relaxed); }
  void Post(NameRequest request);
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
  std::vector<NameRequest> requests_;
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

struct NameService::Inbox::Batch {
  std::vector<NameRequest> requests;
  bool stopped = false;
};

void NameService::Inbox::Post(NameRequest request) {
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

// Everything that happens on the lookup thread: requests taken from the inbox and looked up in
// the hosts file, queries started on the three datagram sources, their datagrams sent from each
// source's sockets as the departure queue has them due, answers and refusals read and handed to
// their source, and names delivered as NameRace decides. Queries live in the table from the
// moment they start until their name is delivered or they are dropped.
class NameService::Loop {
 public:
  Loop(const NameServiceSettings& settings, Inbox& inbox)
      : inbox_(inbox), sources_(MakeSources(settings)), departures_(TimingsOf(sources_)) {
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
  using Sources = std::array<std::unique_ptr<DatagramSource>, kDatagramSources.size()>;

  // A source's sockets (each hears of the ICMP errors its queries bring back: a name server that
  // cannot be reached, or a host where nothing listens on the port asked, is known at once rather
  // than at the deadline), and the one the kernel pushed back on in this turn.
  struct SourceSockets {
    QueryPorts ports{kQueriesPerPort, kMostPorts};
    std::optional<SocketId> busy;
  };

  // In the order of kDatagramSources. Reading the name servers throws when they cannot be read.
  static Sources MakeSources(const NameServiceSettings& settings) {
    return {std::make_unique<DnsSource>(ReadNameServers(settings.dnsServers), settings.dnsTimeout),
            std::make_unique<NetBiosSource>(settings.netBiosTimeout, settings.netBiosPort),
            std::make_unique<MulticastDnsSource>(settings.multicastDnsTimeout, settings.multicastDnsPort)};
  }

  static std::array<QueryTiming, kDatagramSources.size()> TimingsOf(const Sources& sources) {
    std::array<QueryTiming, kDatagramSources.size()> timings;
    for (std::size_t i = 0; i < sources.size(); ++i) timings[i] = sources[i]->Timing();
    return timings;
  }

  DatagramSource& Source(NameSource source) { return *sources_[SourceIndex(source)]; }
  SourceSockets& Sockets(NameSource source) { return sockets_[SourceIndex(source)]; }

  // ---- Taking requests and cancellations ----

  void TakeInbox() {
    Inbox::Batch batch = inbox_.Take();
    if (batch.stopped) {
      for (const QueryId id : table_.Stopped()) Remove(id);
      inbox_.ForgetStopped();
    }
    for (NameRequest& request : batch.requests) {
      if (!request.stop.stop_requested()) waiting_.push_back(std::move(request));
    }
    // Stopped requests in the batch are destroyed here, outside the inbox's lock.
    if (!batch.requests.empty() && hosts_ && hosts_->Finished(hostsCheck_) &&
        Clock::now() - hostsAskedAt_ >= kHostsRecheck)
      AskHosts(Clock::now());
  }

  // Takes the query out of the table, letting go of its sockets; it lives on in the node
  // returned.
  QueryTable::Node Remove(QueryId id) {
    OpenQuery* query = table_.Find(id);
    if (query == nullptr) return {};
    ReleaseSockets(*query);
    auto node = table_.Remove(id);
    if (table_.Empty() && waiting_.empty()) EndSweep();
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
      NameRequest request = std::move(waiting_.front());
      waiting_.pop_front();
      if (request.stop.stop_requested()) continue;
      std::string name = table ? table->NameOf(request.id.Address()) : std::string();
      if (name.empty())
        Start(std::move(request));
      else
        DeliverFromHostsFile(std::move(request), std::move(name));
    }
  }

  // A name from the hosts file ranks first: nothing else is asked.
  static void DeliverFromHostsFile(NameRequest request, std::string name) {
    const std::stop_token stop = std::move(request.stop);
    NameResolver::Done done = std::move(request.done);
    request = {};  // gone before `done` runs, as in Deliver
    if (!stop.stop_requested()) done(std::move(name));
  }

  // ---- Starting a query ----

  void Start(NameRequest request) {
    const QueryId id = request.id;
    table_.Add(std::move(request));
    for (const NameSource source : kDatagramSources) {
      OpenQuery* query = table_.Find(id);
      if (query == nullptr) return;
      StartOn(source, id, *query);
    }
  }

  // Takes a socket and a transaction id and queues the first datagram; its deadlines start when
  // it leaves (FlushSends).
  void StartOn(NameSource source, QueryId id, OpenQuery& query) {
    const Ipv4Address address = id.Address();
    const std::optional<SocketId> socket = Source(source).Asks(address) ? Sockets(source).ports.Take() : std::nullopt;
    if (!socket) {
      Settle(id, source, {});
      return;
    }
    PendingQuery& pending = query.Of(source);
    pending.transactionId = table_.FreeTransactionId(source, address, *socket, transactionIds_.Next());
    pending.socket = *socket;
    departures_.Queue(source, Lane::First, id);
  }

  // ---- Settling and delivering ----

  void Settle(QueryId id, NameSource source, std::string name) {
    OpenQuery* query = table_.Find(id);
    if (query == nullptr) return;
    query->race.Settle(source, std::move(name));
    ReleaseSocket(*query, source);
    if (auto decision = query->race.Decision()) Deliver(id, std::move(*decision));
  }

  void Deliver(QueryId id, std::string name) {
    auto node = Remove(id);
    const std::stop_token stop = node.mapped().request.stop;
    NameResolver::Done done = std::move(node.mapped().request.done);
    // The query is gone before `done` runs: a stop requested from inside `done` finds nothing of
    // it to drop.
    node = {};
    if (!stop.stop_requested()) done(std::move(name));
  }

  // What a source made of an answer or a refusal.
  void Apply(NameSource source, SourceSteps steps) {
    for (SourceStep& step : steps) {
      if (step.kind == SourceStep::Kind::AskAgain)
        departures_.Queue(source, Lane::Again, step.query);
      else
        Settle(step.query, source, std::move(step.name));
    }
  }

  // The query no longer waits on this source: it lets go of its socket (closed once no query
  // holds it), and answers from the source no longer match it.
  void ReleaseSocket(OpenQuery& query, NameSource source) {
    PendingQuery& pending = query.Of(source);
    if (!pending.Open()) return;
    Sockets(source).ports.Release(pending.socket);
    pending.socket = kNoSocket;
  }

  void ReleaseSockets(OpenQuery& query) {
    for (const NameSource source : kDatagramSources) ReleaseSocket(query, source);
  }

  // No query is open: the sweep is over.
  void EndSweep() {
    for (const auto& source : sources_) source->EndSweep();
  }

  // ---- Timers ----

  void RunTimers(Clock::time_point now) {
    for (const DepartureQueue::Due& due : departures_.TakeDue(now)) {
      if (due.what == DepartureQueue::Due::What::Deadline)
        Settle(due.query, due.source, {});
      else
        Resend(due.query, due.source);
    }
  }

  // A second datagram with the same transaction id from the same socket, in case the first or
  // its answer was lost (DNS sends it to the next name server, if there is one).
  void Resend(QueryId id, NameSource source) {
    OpenQuery* query = table_.Find(id);
    if (query == nullptr || query->race.IsSettled(source)) return;
    Source(source).PrepareResend(query->Of(source));
    departures_.Queue(source, Lane::Again, id);
  }

  // ---- Sending ----

  // Sends a turn's share of the queued datagrams: every source's first datagrams before any
  // second ones, DNS first (its deadline, the longest, ends the sweep's names), so that under load
  // each query's deadlines start as early as they can. The first datagram of a query starts its
  // resend and deadline timers as it leaves.
  void FlushSends() {
    for (SourceSockets& sockets : sockets_) sockets.busy.reset();
    std::size_t left = kSendsPerTurn;
    for (const Lane lane : {Lane::First, Lane::Again}) {
      for (const NameSource source : kDatagramSources) {
        while (left > 0 && departures_.HasQueued(source, lane) && !Sockets(source).busy)
          left -= SendChunk(source, lane, std::min(kSendChunk, left));
      }
    }
  }

  // A datagram taken off a queue to be sent.
  struct Outgoing {
    QueryId query;
    SocketId socket;
    Ipv4Address to;
    std::uint16_t port;
    std::vector<std::uint8_t> bytes;
    bool done = false;  // sent, or failed for good
  };

  // Takes up to `most` datagrams off the front of the lane and sends them, those of one socket
  // together (a whole block of queries shares the sockets in turn, so neighbours in the queue
  // seldom share one). Returns how many were sent or failed for good. When the kernel pushes
  // back, the rest go back to the front of the lane in their order and `busy` names the socket.
  std::size_t SendChunk(NameSource source, Lane lane, std::size_t most) {
    std::vector<Outgoing> chunk;
    while (chunk.size() < most) {
      const std::optional<QueryId> id = departures_.Pop(source, lane);
      if (!id) break;
      if (auto outgoing = DatagramOf(source, *id)) chunk.push_back(std::move(*outgoing));
    }
    std::vector<std::size_t> order(chunk.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return chunk[a].socket < chunk[b].socket; });
    std::size_t done = 0;
    for (std::size_t first = 0; first < order.size() && !Sockets(source).busy;) {
      std::size_t last = first;
      while (last < order.size() && chunk[order[last]].socket == chunk[order[first]].socket) ++last;
      done += SendGroup(source, chunk, std::span(order).subspan(first, last - first));
      first = last;
    }
    for (auto pending = chunk.rbegin(); pending != chunk.rend(); ++pending) {
      if (!pending->done) departures_.PutBack(source, lane, pending->query);
    }
    return done;
  }

  // The query's datagram for `source`; nullopt when the query no longer waits on it.
  std::optional<Outgoing> DatagramOf(NameSource source, QueryId id) {
    const OpenQuery* query = table_.Find(id);
    if (query == nullptr || !query->Of(source).Open()) return std::nullopt;
    const PendingQuery& pending = query->Of(source);
    QueryDatagram datagram = Source(source).Query(id.Address(), pending);
    const std::optional<Ipv4Address> to = datagram.to.Ipv4();
    if (!to) {
      // The query sockets are IPv4: the source has nothing for this query.
      Settle(id, source, {});
      return std::nullopt;
    }
    return Outgoing{id, pending.socket, *to, datagram.to.Port(), std::move(datagram.bytes)};
  }

  // Sends the datagrams of one socket (`group`: their places in `chunk`); returns how many were
  // sent or failed for good.
  std::size_t SendGroup(NameSource source, std::vector<Outgoing>& chunk, std::span<const std::size_t> group) {
    SourceSockets& sockets = Sockets(source);
    const SocketId socketId = chunk[group.front()].socket;
    std::vector<UdpSocket::Outgoing> batch;
    batch.reserve(group.size());
    for (const std::size_t place : group) batch.push_back({chunk[place].to, chunk[place].port, chunk[place].bytes});
    std::size_t done = 0;
    while (done < group.size()) {
      // Looked up each time: settling the last query that holds it closes the socket.
      const UdpSocket* socket = sockets.ports.Socket(socketId);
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
        sockets.busy = socketId;
        break;
      }
      // The kernel will not send this one: the query gets nothing from this source.
      chunk[group[done]].done = true;
      Settle(chunk[group[done]].query, source, {});
      ++done;
    }
    return static_cast<std::size_t>(
        std::count_if(group.begin(), group.end(), [&](std::size_t place) { return chunk[place].done; }));
  }

  // The query's first datagram from this source left at `now`: its resend and deadline run.
  void StartDeadlines(QueryId id, NameSource source, Clock::time_point now) {
    OpenQuery* query = table_.Find(id);
    if (query == nullptr || query->Of(source).sent) return;
    query->Of(source).sent = true;
    departures_.Departed(source, id, now);
  }

  // Whether the loop has work for its next turn without waiting: requests to start, or
  // datagrams to send that the kernel has not pushed back on.
  bool MoreToDo() const {
    if (!waiting_.empty() && HostsReady()) return true;
    for (const NameSource source : kDatagramSources) {
      if (departures_.HasQueued(source) && !sockets_[SourceIndex(source)].busy) return true;
    }
    return false;
  }

  // ---- Waiting ----

  struct Watched {
    NameSource source;
    SocketId socket;
  };

  void WaitAndProcess(const std::stop_token& stop) {
    const Clock::time_point now = Clock::now();
    int wait = 60'000;
    if (const auto timer = departures_.NextTimer()) wait = MillisecondsUntil(*timer, now);
    if (std::any_of(sockets_.begin(), sockets_.end(), [](const SourceSockets& sockets) { return sockets.busy; }))
      wait = std::min<int>(wait, static_cast<int>(kBusyRetry.count()));
    if (MoreToDo()) wait = 0;

    std::vector<pollfd> watched;
    std::vector<Watched> owners;
    watched.push_back({inbox_.WakeDescriptor(), POLLIN, 0});
    for (const NameSource source : kDatagramSources) {
      const SourceSockets& sockets = Sockets(source);
      for (const auto& [socket, fd] : sockets.ports.Descriptors()) {
        const bool busy = sockets.busy == socket;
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
      if (watched[1 + i].revents & (POLLIN | POLLERR)) Receive(owners[i], budget[SourceIndex(owners[i].source)]);
  }

  // ---- Receiving ----

  // Reads the socket's refusals and datagrams, up to what is left of the source's share for this
  // turn, and hands each to the source.
  void Receive(const Watched& from, int& left) {
    DatagramSource& source = Source(from.source);
    for (; left > 0; --left) {
      // Looked up each time: settling the last query that holds it closes the socket.
      const UdpSocket* socket = Sockets(from.source).ports.Socket(from.socket);
      if (socket == nullptr) return;
      const auto refusal = socket->ReceiveRefusal();
      if (!refusal) break;
      Apply(from.source, source.OnRefusal(table_, from.socket, Endpoint(refusal->to, refusal->port), refusal->bytes));
    }
    for (; left > 0; --left) {
      const UdpSocket* socket = Sockets(from.source).ports.Socket(from.socket);
      if (socket == nullptr) return;
      const auto datagram = socket->Receive();
      if (!datagram) return;
      Apply(from.source,
            source.OnAnswer(table_, from.socket, Endpoint(datagram->from, datagram->fromPort), datagram->bytes));
    }
  }

  Inbox& inbox_;
  // Absent when the hosts file is not to be read. Its thread wakes the loop when a check ends.
  std::optional<HostsFileReader> hosts_;
  std::uint64_t hostsCheck_ = 0;  // the check that waiting requests wait for
  Clock::time_point hostsAskedAt_;
  // Requests taken from the inbox and not started yet.
  std::deque<NameRequest> waiting_;
  // DNS, NetBIOS, multicast DNS (in the order of kDatagramSources), each with its sockets.
  Sources sources_;
  std::array<SourceSockets, kDatagramSources.size()> sockets_;
  DepartureQueue departures_;
  TransactionIds transactionIds_;
  QueryTable table_;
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
  NameRequest request{{address.Value(), inbox_->NextSerial()}, stop, std::move(done)};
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
