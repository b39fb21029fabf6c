// What vantrel-icmp-helper does once its sockets are open and its privileges are gone: it reads
// requests for probes from its channel, builds and sends every packet itself at one pace for
// every caller, and hands back only what answers its own probes (net/access/IcmpHelperProtocol.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "helper/OnLinkNets.h"
#include "io/UniqueFd.h"
#include "net/access/IcmpHelperProtocol.h"
#include "net/echo/EchoDatagram.h"
#include "net/echo/EchoKey.h"
#include "net/echo/IcmpSocket.h"
#include "net/link/AddressEvents.h"
#include "net/link/ArpSocket.h"

namespace vantrel::helper {

using Clock = std::chrono::steady_clock;

// At most `perSecond` sends, in bursts of at most 2 ms worth (at least one).
class PaceLimit {
 public:
  PaceLimit(int perSecond, Clock::time_point start);
  // Takes one send's worth if there is one at `now`.
  bool Take(Clock::time_point now);
  // When the next send's worth is there (`now` when it is already).
  Clock::time_point NextAllowed(Clock::time_point now) const;

 private:
  Clock::duration interval_;
  Clock::duration burst_;
  Clock::time_point paced_;  // a send's worth is there while this is at most a burst ahead of now
};

// An ARP request the helper sent, by the address it asked about, and the MAC that answered it.
struct ArpAsked {
  int interfaceIndex = 0;
  Ipv4Address from;  // our address the request came from; the reply goes to it
  std::optional<MacAddress> mac;  // once a reply named it
};

// The probes sent lately, by address, at most `capacity` addresses; the address first entered
// longest ago is forgotten first.
template <typename Value>
class RecentProbes {
 public:
  explicit RecentProbes(std::size_t capacity) : capacity_(capacity) {}

  const Value* Find(Ipv4Address address) const {
    const auto found = entries_.find(address.Value());
    return found == entries_.end() ? nullptr : &found->second;
  }
  Value& Enter(Ipv4Address address) {
    const auto [at, added] = entries_.try_emplace(address.Value());
    if (added) {
      order_.push_back(address.Value());
      if (order_.size() > capacity_) {
        entries_.erase(order_.front());
        order_.pop_front();
      }
    }
    return entries_.at(address.Value());
  }
  std::size_t Size() const { return entries_.size(); }

 private:
  std::size_t capacity_;
  std::unordered_map<std::uint32_t, Value> entries_;
  std::deque<std::uint32_t> order_;
};

// Whether no probe may ever go to `address`: multicast, 0.0.0.0/8, the limited broadcast.
bool NeverProbed(Ipv4Address address);

// What `bytes`, arriving on `interfaceIndex`, say when they answer one of the requests in
// `asked`: an ARP reply from the link we asked on, to the address we asked from, naming an
// address we asked about. nullopt for anything else, so that the helper never learns a MAC for
// an address it did not ask about.
std::optional<ArpReply> ReplyToOurRequest(std::span<const std::uint8_t> bytes, int interfaceIndex,
                                          const RecentProbes<ArpAsked>& asked);

class ProbeService {
 public:
  // `packet`: a packet socket for ARP and the echoes' frames (invalid when there is none).
  // `addressEvents`: the kernel's news of interfaces and addresses; on each, `readNets` gives the
  // links again. Without it the links stay as `nets` says.
  ProbeService(int channel, IcmpSocket icmp, UniqueFd packet, std::vector<OnLinkNet> nets, EchoKey key,
               std::optional<AddressEvents> addressEvents = std::nullopt,
               std::function<std::vector<OnLinkNet>()> readNets = {});
  // Serves until the channel closes (0) or a message breaks the protocol (kHelperMisused).
  int Run();

 private:
  bool HasRoom() const;
  // Reads waiting requests; an exit status when the helper is to end.
  std::optional<int> ReadRequests();
  void Take(const ProbeRequest& request);
  void SendDue(Clock::time_point now);
  void SendEcho(const ProbeRequest& request);
  // Sends `echo` as an Ethernet frame to the MAC that answered our ARP for `address`; nullopt
  // when none did, or the link refused the frame: the kernel's IP stack takes the echo then.
  std::optional<SendOutcome> SendFramed(Ipv4Address address, const EchoPacket& echo);
  void SendArp(const ProbeRequest& request, const OnLinkNet& net);
  // Reads the links again when the kernel said something changed.
  void FollowLinks();
  // The link we asked ARP on from `from`, as it is now; nullptr when that address has left it.
  const OnLinkNet* NetOf(int interfaceIndex, Ipv4Address from) const;
  void ReadIcmp(short events);
  void ReadArp();
  void Emit(ProbeEventKind kind, Ipv4Address address, int attempt);
  // Sends what was emitted; false when the channel is gone.
  bool FlushEvents();
  std::optional<Clock::time_point> NextWake(Clock::time_point now) const;

  int channel_;
  IcmpSocket icmp_;
  std::optional<ArpSocket> packet_;  // for ARP on every link; none when it could not be opened
  std::vector<OnLinkNet> nets_;
  std::optional<AddressEvents> addressEvents_;
  std::function<std::vector<OnLinkNet>()> readNets_;
  // A frame waits for its link to come back up: nothing is sent until the links are read again.
  bool waitingForLink_ = false;
  EchoKey key_;
  PaceLimit echoPace_;
  PaceLimit arpPace_;
  Clock::time_point resumeAt_;  // after the kernel pushed back
  std::deque<ProbeRequest> echoes_;
  std::deque<ProbeRequest> arps_;
  RecentProbes<std::uint32_t> sent_;  // the attempts sent to each address, one bit each
  RecentProbes<ArpAsked> asked_;  // with the MACs learned from the replies
  Ipv4Identifications identifications_;  // for the headers of the echoes' frames
  std::vector<std::uint8_t> events_;  // records not yet sent
};

}  // namespace vantrel::helper
