// Stand-ins for name servers, NetBIOS hosts and multicast DNS responders, on loopback addresses
// in this process: each test decides per address what is answered, after how long, and from
// where.
#pragma once

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/names/NetBiosName.h"
#include "net/names/UdpSocket.h"

namespace vantrel::test_peers {

using Bytes = std::vector<std::uint8_t>;

struct Reply {
  Reply(Bytes sent, std::chrono::milliseconds after = std::chrono::milliseconds(0))
      : bytes(std::move(sent)), delay(after) {}

  Bytes bytes;
  std::chrono::milliseconds delay{0};
  // Sent from this address's socket (same port) instead of the queried one.
  std::optional<Ipv4Address> fromAddress;
  // Sent from another port of the queried address.
  bool fromOtherPort = false;
};

// One UDP socket per address, all on one port, plus one more per address on another port. The
// handler sees each datagram with the address it was sent to and the how-many-th it is for that
// address (0 for the first), and says what to send back.
class UdpResponder {
 public:
  using Handler = std::function<std::vector<Reply>(Ipv4Address to, int nth, const Bytes& datagram)>;

  UdpResponder(std::vector<Ipv4Address> addresses, Handler handler) : handler_(std::move(handler)) {
    for (int attempt = 0; attempt < 50 && !Bind(addresses); ++attempt) {
    }
    if (sockets_.empty()) throw std::runtime_error("no common free port for the responder");
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }

  std::uint16_t Port() const { return port_; }

  int Received(Ipv4Address address) const {
    const std::lock_guard lock(mutex_);
    return ReceivedLocked(address);
  }

  // The source port of each datagram to `address`, in the order they came.
  std::vector<std::uint16_t> SenderPorts(Ipv4Address address) const {
    const std::lock_guard lock(mutex_);
    const auto found = senderPorts_.find(address);
    return found == senderPorts_.end() ? std::vector<std::uint16_t>{} : found->second;
  }

  // Waits until `count` datagrams to `address` have been read, or `limit` passes.
  bool WaitUntilReceived(Ipv4Address address, int count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ReceivedLocked(address) >= count; });
  }

  // Waits until every reply decided on so far has been sent, or `limit` passes.
  bool WaitUntilNothingDue(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return due_ == 0; });
  }

 private:
  struct Pending {
    Ipv4Address to;
    std::uint16_t toPort;
    Reply reply;
    Ipv4Address queried;
  };

  bool Bind(const std::vector<Ipv4Address>& addresses) {
    sockets_.clear();
    otherPortSockets_.clear();
    try {
      UdpSocket first(addresses.at(0), 0);
      port_ = first.LocalPort();
      sockets_.emplace(addresses[0], std::move(first));
      for (std::size_t i = 1; i < addresses.size(); ++i) sockets_.emplace(addresses[i], UdpSocket(addresses[i], port_));
      for (const auto& address : addresses) otherPortSockets_.emplace(address, UdpSocket(address, 0));
      return true;
    } catch (const std::system_error&) {
      sockets_.clear();
      otherPortSockets_.clear();
      return false;
    }
  }

  void Serve(const std::stop_token& stop) {
    std::vector<pollfd> watched;
    std::vector<Ipv4Address> owners;
    for (const auto& [address, socket] : sockets_) {
      watched.push_back({socket.Descriptor(), POLLIN, 0});
      owners.push_back(address);
    }
    while (!stop.stop_requested()) {
      ::poll(watched.data(), watched.size(), 2);
      for (std::size_t i = 0; i < watched.size(); ++i) {
        if (!(watched[i].revents & POLLIN)) continue;
        while (const auto datagram = sockets_.at(owners[i]).Receive()) Answer(owners[i], *datagram);
      }
      SendDue();
    }
  }

  int ReceivedLocked(Ipv4Address address) const {
    const auto found = received_.find(address);
    return found == received_.end() ? 0 : found->second;
  }

  void Answer(Ipv4Address queried, const Datagram& datagram) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Reply> replies;
    {
      std::unique_lock lock(mutex_);
      const int nth = received_[queried]++;
      senderPorts_[queried].push_back(datagram.fromPort);
      ++due_;  // stands for the replies until the handler has decided them
      lock.unlock();
      replies = handler_(queried, nth, datagram.bytes);
      lock.lock();
      due_ += static_cast<int>(replies.size()) - 1;
    }
    changed_.notify_all();
    for (auto& reply : replies)
      pending_.emplace(now + reply.delay, Pending{datagram.from, datagram.fromPort, reply, queried});
  }

  void SendDue() {
    const auto now = std::chrono::steady_clock::now();
    while (!pending_.empty() && pending_.begin()->first <= now) {
      const Pending& due = pending_.begin()->second;
      const UdpSocket& socket = due.reply.fromOtherPort ? otherPortSockets_.at(due.queried)
                                                        : sockets_.at(due.reply.fromAddress.value_or(due.queried));
      socket.SendTo(due.to, due.toPort, due.reply.bytes);
      pending_.erase(pending_.begin());
      {
        const std::lock_guard lock(mutex_);
        --due_;
      }
      changed_.notify_all();
    }
  }

  Handler handler_;
  std::uint16_t port_ = 0;
  std::map<Ipv4Address, UdpSocket> sockets_;
  std::map<Ipv4Address, UdpSocket> otherPortSockets_;
  std::multimap<std::chrono::steady_clock::time_point, Pending> pending_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // a datagram was read or a reply sent
  std::map<Ipv4Address, int> received_;
  std::map<Ipv4Address, std::vector<std::uint16_t>> senderPorts_;
  int due_ = 0;          // replies decided on and not yet sent
  std::jthread thread_;  // last: stops before the sockets close
};

// A node status answer as Windows and Samba send it: no question, one NBSTAT record whose owner
// is the encoded wildcard name, the name table and 46 bytes of statistics.
struct NameEntry {
  NameEntry(std::string text, std::uint8_t suffixByte = 0x00, std::uint16_t flagBits = 0x0400)
      : name(std::move(text)), suffix(suffixByte), flags(flagBits) {}

  std::string name;  // up to 15 bytes, padded with spaces
  std::uint8_t suffix = 0x00;
  std::uint16_t flags = 0x0400;  // active
};

inline Bytes NodeStatusAnswer(std::uint16_t id, const std::vector<NameEntry>& entries) {
  Bytes answer = BuildNodeStatusQuery(id);
  answer[2] = 0x84;                           // response, authoritative
  answer[5] = 0;                              // no question
  answer[7] = 1;                              // one answer
  answer.insert(answer.end(), {0, 0, 0, 0});  // TTL
  Bytes data{static_cast<std::uint8_t>(entries.size())};
  for (const auto& entry : entries) {
    std::string padded = entry.name;
    padded.resize(15, ' ');
    data.insert(data.end(), padded.begin(), padded.end());
    data.push_back(entry.suffix);
    data.push_back(static_cast<std::uint8_t>(entry.flags >> 8));
    data.push_back(static_cast<std::uint8_t>(entry.flags & 0xFF));
  }
  data.insert(data.end(), 46, 0);
  answer.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  answer.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
  answer.insert(answer.end(), data.begin(), data.end());
  return answer;
}

inline std::uint16_t TransactionId(const Bytes& datagram) {
  return datagram.size() < 2 ? 0 : static_cast<std::uint16_t>((datagram[0] << 8) | datagram[1]);
}

}  // namespace vantrel::test_peers
