#include "net/names/AresChannel.h"

#include <arpa/nameser.h>

#include <algorithm>
#include <memory>

#include "net/names/DnsMessage.h"

namespace vantrel {

struct AresChannel::Ticket {
  AresChannel* channel;
  Ipv4Address address;
  ReverseDone done;
};

namespace {

// Two tries per server: a lost datagram is sent again after a third of the time, and c-ares
// doubles the wait for the second try, so both fit in the whole time.
constexpr int kTries = 2;

std::string AresMessage(const std::string& what, int status) { return what + ": " + ares_strerror(status); }

}  // namespace

AresChannel::AresChannel(const AresSettings& settings) {
  ares_options options{};
  int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS;
  options.sock_state_cb = &AresChannel::OnSocketState;
  options.sock_state_cb_data = this;
  options.timeout = std::max(1, static_cast<int>(settings.timeout.count() / 3));
  options.tries = kTries;
  // DNS only: the hosts file is read by the name service itself (HostsFile.h), once, instead of
  // once per lookup on the thread that runs the timers.
  std::string lookups = "b";
  options.lookups = lookups.data();
  const int status = ares_init_options(&channel_, &options, mask);
  if (status != ARES_SUCCESS) {
    channel_ = nullptr;
    throw NameServiceError(AresMessage("cannot start DNS lookups (c-ares)", status));
  }
  if (!settings.servers.empty()) {
    const int serversStatus = ares_set_servers_ports_csv(channel_, settings.servers.c_str());
    if (serversStatus != ARES_SUCCESS) {
      ares_destroy(channel_);
      throw NameServiceError(AresMessage("DNS servers \"" + settings.servers + "\" not usable", serversStatus));
    }
  }
}

AresChannel::~AresChannel() {
  if (channel_) ares_destroy(channel_);
}

void AresChannel::LookupAddress(Ipv4Address address, ReverseDone done) {
  // c-ares owns the ticket until it calls OnAnswer, which it does exactly once per query.
  auto ticket = std::make_unique<Ticket>(Ticket{this, address, std::move(done)});
  ++pending_;
  // The answer's bytes come back as they are and are read by our own reader: c-ares' own refuses
  // names outside ASCII.
  ares_query(channel_, ReverseName(address).c_str(), C_IN, T_PTR, &AresChannel::OnAnswer, ticket.release());
}

void AresChannel::OnAnswer(void* opaque, int status, int /*timeouts*/, unsigned char* answer, int length) {
  const std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(opaque));
  --ticket->channel->pending_;
  if (status == ARES_ECANCELLED || status == ARES_EDESTRUCTION) {
    ticket->done(std::nullopt);
    return;
  }
  const bool answered = status == ARES_SUCCESS && answer != nullptr && length > 0;
  ticket->done(answered ? PtrAnswerName({answer, static_cast<std::size_t>(length)}, ticket->address) : std::string());
}

void AresChannel::OnSocketState(void* opaque, ares_socket_t fd, int readable, int writable) {
  auto* self = static_cast<AresChannel*>(opaque);
  if (!readable && !writable)
    self->sockets_.erase(fd);
  else
    self->sockets_[fd] = Interest{readable != 0, writable != 0};
}

void AresChannel::Process(int fd, bool readable, bool writable) {
  ares_process_fd(channel_, readable ? fd : ARES_SOCKET_BAD, writable ? fd : ARES_SOCKET_BAD);
}

void AresChannel::ProcessTimeouts() { ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD); }

void AresChannel::CancelAll() { ares_cancel(channel_); }

}  // namespace vantrel
