// Name lookups through the system resolver (getaddrinfo / getnameinfo, which follow
// /etc/nsswitch.conf, /etc/hosts and the DNS settings).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/seams/NameResolver.h"

namespace vantrel {

// Dotted address text: the name a reverse lookup finds. Any other text: the canonical name that
// a forward lookup of it reports. Either as DnsNameText gives it (UTF-8 as the system resolver
// gives it, less control and hidden formatting characters). Empty when nothing is found. May block for seconds on a
// slow name server; safe to call from several threads at once.
std::string LookupHostName(const std::string& text);

// Reverse lookups on a fixed set of threads, so that they run side by side and never on the
// caller's thread. Queries wait in arrival order; one whose stop token is stopped is dropped when
// its turn comes, and one stopped while its lookup runs is not answered.
class SystemNameResolver final : public NameResolver {
 public:
  // What each query runs, on one of the threads: the computer name of the address, or empty.
  using Lookup = std::function<std::string(Ipv4Address)>;

  // `lookup` defaults to the reverse lookup of LookupHostName.
  explicit SystemNameResolver(int threads = 16, Lookup lookup = {});
  // Drops the queries still queued and returns without waiting for lookups that are running:
  // their threads finish on their own and answer nobody.
  ~SystemNameResolver() override;
  SystemNameResolver(const SystemNameResolver&) = delete;
  SystemNameResolver& operator=(const SystemNameResolver&) = delete;

  void Resolve(Ipv4Address address, std::stop_token stop, Done done) override;

 private:
  struct Shared;

  static void Serve(const std::shared_ptr<Shared>& shared, std::size_t worker);

  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> threads_;
};

}  // namespace vantrel
