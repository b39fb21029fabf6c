#include "net/names/SystemNameResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "net/names/NameText.h"

namespace vantrel {
namespace {

struct AddrInfoFree {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

std::string ReverseLookup(Ipv4Address address) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_addr.s_addr = htonl(address.Value());
  std::array<char, NI_MAXHOST> name{};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, name.data(), name.size(),
                    nullptr, 0, NI_NAMEREQD) != 0)
    return {};
  return DnsNameText(name.data());
}

std::string CanonicalName(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return {};
  const AddrInfoList list(found);
  return list->ai_canonname != nullptr ? DnsNameText(list->ai_canonname) : std::string();
}

}  // namespace

std::string LookupHostName(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) == 1) return ReverseLookup(Ipv4Address(ntohl(address.s_addr)));
  if (text.empty()) return {};
  return CanonicalName(text);
}

// What the threads share with the resolver. It lives as long as the longest-running thread, so a
// thread left running by the destructor still has it.
struct SystemNameResolver::Shared {
  struct Query {
    Ipv4Address address;
    std::stop_token stop;
    Done done;
  };

  explicit Shared(std::size_t workers, Lookup lookupFunction) : lookup(std::move(lookupFunction)), busy(workers) {}

  const Lookup lookup;
  std::mutex mutex;
  std::condition_variable queued;     // a query arrived, or the resolver closed
  std::condition_variable delivered;  // a `done` call returned
  std::deque<Query> queries;
  bool closed = false;
  int delivering = 0;      // `done` calls under way
  std::vector<char> busy;  // per thread: a lookup is running
};

SystemNameResolver::SystemNameResolver(int threads, Lookup lookup) {
  const auto count = static_cast<std::size_t>(std::max(threads, 1));
  if (!lookup) lookup = ReverseLookup;
  shared_ = std::make_shared<Shared>(count, std::move(lookup));
  threads_.reserve(count);
  for (std::size_t worker = 0; worker < count; ++worker)
    threads_.emplace_back([shared = shared_, worker] { Serve(shared, worker); });
}

SystemNameResolver::~SystemNameResolver() {
  std::vector<bool> running;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->closed = true;
    shared_->queries.clear();
    shared_->queued.notify_all();
    shared_->delivered.wait(lock, [this] { return shared_->delivering == 0; });
    running.assign(shared_->busy.begin(), shared_->busy.end());
  }
  // An idle thread sees `closed` and ends at once. A thread inside a lookup can be stuck on the
  // name server for seconds; it is let go, and ends without answering when its lookup returns.
  for (std::size_t worker = 0; worker < threads_.size(); ++worker) {
    if (running[worker])
      threads_[worker].detach();
    else
      threads_[worker].join();
  }
}

void SystemNameResolver::Resolve(Ipv4Address address, std::stop_token stop, Done done) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queries.push_back({address, std::move(stop), std::move(done)});
  }
  shared_->queued.notify_one();
}

void SystemNameResolver::Serve(const std::shared_ptr<Shared>& shared, std::size_t worker) {
  while (true) {
    Shared::Query query;
    {
      std::unique_lock lock(shared->mutex);
      shared->queued.wait(lock, [&] { return shared->closed || !shared->queries.empty(); });
      if (shared->closed) return;
      query = std::move(shared->queries.front());
      shared->queries.pop_front();
      if (query.stop.stop_requested()) continue;  // dropped without a lookup
      shared->busy[worker] = 1;
    }
    std::string name = shared->lookup(query.address);
    {
      std::lock_guard lock(shared->mutex);
      shared->busy[worker] = 0;
      if (shared->closed) return;
      if (query.stop.stop_requested()) continue;
      ++shared->delivering;
    }
    query.done(std::move(name));
    {
      std::lock_guard lock(shared->mutex);
      --shared->delivering;
    }
    shared->delivered.notify_all();
  }
}

}  // namespace vantrel
