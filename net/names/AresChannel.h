// Reverse lookups in DNS (PTR queries) through c-ares, driven by the caller's event loop: the caller polls the sockets that Sockets() lists, hands readiness to Process()
// and calls ProcessTimeouts() every kTimeoutTick while lookups are pending. Not thread-safe; one
// thread uses it.
#pragma once

#include <ares.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Ipv4Address.h"
#include "net/names/NameServiceError.h"

namespace vantrel {

struct AresSettings {
  // Longest a DNS query runs, retries included.
  std::chrono::milliseconds timeout{2000};
  // "address:port,..." to ask these servers instead of those in /etc/resolv.conf.
  std::string servers;
};

class AresChannel {
 public:
  // The name found ("" when there is none, or DNS failed or timed out); nullopt when the lookup
  // was cancelled or the channel destroyed, and nothing is to be done with it.
  using ReverseDone = std::function<void(std::optional<std::string> name)>;

  struct Interest {
    bool read = false;
    bool write = false;
  };

  // Reads /etc/resolv.conf (servers, and their options unless `settings` overrides them).
  // Throws NameServiceError.
  explicit AresChannel(const AresSettings& settings);
  // Pending lookups end with nullopt.
  ~AresChannel();
  AresChannel(const AresChannel&) = delete;
  AresChannel& operator=(const AresChannel&) = delete;

  // A PTR query for the address's reverse name (the hosts file is not read here). The answer is
  // read by PtrAnswerName (DnsMessage.h).
  void LookupAddress(Ipv4Address address, ReverseDone done);

  const std::map<int, Interest>& Sockets() const { return sockets_; }
  void Process(int fd, bool readable, bool writable);
  // Sends again what has waited a third of the time (kTries), ends what has waited it all. c-ares'
  // own ares_timeout() walks every pending query, too slow for a /16 of them on every turn of the
  // loop; a tick instead lets a retry go at most this much late, and our own deadlines are exact.
  static constexpr std::chrono::milliseconds kTimeoutTick{50};
  void ProcessTimeouts();
  // Ends every pending lookup at once (each `done` gets nullopt).
  void CancelAll();
  std::size_t Pending() const { return pending_; }

 private:
  struct Ticket;
  struct Part;
  static void OnSocketState(void* part, ares_socket_t fd, int readable, int writable);
  static void OnAnswer(void* ticket, int status, int timeouts, unsigned char* answer, int length);

  // c-ares keeps a channel's 16-bit query ids unique by drawing random ids until one is free:
  // with a whole block's lookups in one channel the draws grow long as the ids run out (and a
  // channel holds 65,536 at most). The lookups are spread over a few channels (parts), each with
  // ids and a socket of its own, in turn.
  static constexpr std::size_t kParts = 4;
  std::vector<std::unique_ptr<Part>> parts_;
  std::size_t nextPart_ = 0;
  std::map<int, Interest> sockets_;
  std::map<int, ares_channel> owners_;  // the channel of each socket
  std::size_t pending_ = 0;
};

}  // namespace vantrel
