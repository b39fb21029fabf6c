#include "net/names/AresChannel.h"

#include <arpa/nameser.h>

#include <algorithm>
#include <memory>

#include "net/names/DnsMessage.h"

namespace vantrel {

struct AresChannel::Part {
  AresChannel* owner;
  ares_channel channel = nullptr;
};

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
  const auto destroyAll = [this] {
    for (const auto& part : parts_) {
      if (part->channel) ares_destroy(part->channel);
    }
  };
  for (std::size_t i = 0; i < kParts; ++i) {
    auto part = std::make_unique<Part>(Part{this});
    ares_options options{};
    int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS;
    options.sock_state_cb = &AresChannel::OnSocketState;
    options.sock_state_cb_data = part.get();
    options.timeout = std::max(1, static_cast<int>(settings.timeout.count() / 3));
    options.tries = kTries;
    // DNS only: the hosts file is read by the name service itself (HostsFile.h), once, instead of
    // once per lookup on the thread that runs the timers.
    std::string lookups = "b";
    options.lookups = lookups.data();
    const int status = ares_init_options(&part->channel, &options, mask);
    if (status != ARES_SUCCESS) {
      part->channel = nullptr;
      destroyAll();
      throw NameServiceError(AresMessage("cannot start DNS lookups (c-ares)", status));
    }
    parts_.push_back(std::move(part));
    if (!settings.servers.empty()) {
      const int serversStatus = ares_set_servers_ports_csv(parts_.back()->channel, settings.servers.c_str());
      if (serversStatus != ARES_SUCCESS) {
        destroyAll();
        throw NameServiceError(AresMessage("DNS servers \"" + settings.servers + "\" not usable", serversStatus));
      }
    }
  }
}

AresChannel::~AresChannel() {
  for (const auto& part : parts_) ares_destroy(part->channel);
}

void AresChannel::LookupAddress(Ipv4Address address, ReverseDone done) {
  // c-ares owns the ticket until it calls OnAnswer, which it does exactly once per query.
  auto ticket = std::make_unique<Ticket>(Ticket{this, address, std::move(done)});
  ++pending_;
  const ares_channel channel = parts_[nextPart_]->channel;
  nextPart_ = (nextPart_ + 1) % parts_.size();
  // The answer's bytes come back as they are and are read by our own reader: c-ares' own refuses
  // names outside ASCII.
  ares_query(channel, ReverseName(address).c_str(), C_IN, T_PTR, &AresChannel::OnAnswer, ticket.release());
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
  const auto* part = static_cast<Part*>(opaque);
  AresChannel& self = *part->owner;
  if (!readable && !writable) {
    self.sockets_.erase(fd);
    self.owners_.erase(fd);
  } else {
    self.sockets_[fd] = Interest{readable != 0, writable != 0};
    self.owners_[fd] = part->channel;
  }
}

void AresChannel::Process(int fd, bool readable, bool writable) {
  const auto owner = owners_.find(fd);
  if (owner == owners_.end()) return;
  ares_process_fd(owner->second, readable ? fd : ARES_SOCKET_BAD, writable ? fd : ARES_SOCKET_BAD);
}

void AresChannel::ProcessTimeouts() {
  for (const auto& part : parts_) ares_process_fd(part->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

void AresChannel::CancelAll() {
  for (const auto& part : parts_) ares_cancel(part->channel);
}

}  // namespace vantrel
