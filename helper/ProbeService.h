// What vantrel-icmp-helper does once its sockets are open and its privileges are gone: it reads
// requests for probes from its channel, builds and sends every packet itself at its pace, and
// hands back only what answers its own probes, each answer once (net/wire/IcmpHelperProtocol.h).
// It sends each echo attempt to an address at most once while it remembers the address, and it
// remembers every address for kRememberEchoesFor at least: however it is asked, no address gets
// more than kHelperMostAttempts echoes from one helper in that time.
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

#include "base/UniqueFd.h"
#include "helper/HelperSettings.h"
#include "helper/OnLinkNets.h"
#include "net/wire/AddressEvents.h"
#include "net/wire/ArpAnswers.h"
#include "net/wire/ArpSocket.h"
#include "net/wire/EchoDatagram.h"
#include "net/wire/EchoKey.h"
#include "net/wire/IcmpHelperProtocol.h"
#include "net/wire/IcmpSocket.h"
#include "net/wire/OnLinkRoutes.h"
#include "net/wire/PaceSchedule.h"

namespace vantrel::helper {

using Clock = std::chrono::steady_clock;

// How long the helper remembers an address it was asked to echo, at least.
inline constexpr auto kRememberEchoesFor = std::chrono::seconds(5);

// The echo pace, halved while replies overflow the raw socket's receive buffer (a network that
// answers each echo many times, or floods us) and raised again by a quarter after each quiet
// spell: a hostile network slows a sweep down instead of hiding its answers.
class EchoPaceControl {
 public:
  static constexpr int kSlowest = 5000;
  static constexpr auto kStep = std::chrono::milliseconds(20);  // at most one halving per step
  static constexpr auto kQuietSpell = std::chrono::milliseconds(100);

  EchoPaceControl(int fastest, Clock::time_point start)
      : fastest_(fastest), rate_(fastest), changed_(start), lastDrop_(start) {}
  // `drops`: the socket's count of dropped packets at `now`. True when the rate changed.
  bool Follow(std::uint32_t drops, Clock::time_point now);
  int Rate() const { return rate_; }

 private:
  int fastest_;
  int rate_;
  std::uint32_t drops_ = 0;
  Clock::time_point changed_;   // when the rate last changed
  Clock::time_point lastDrop_;  // when drops were last seen
};

// At most `perSecond` sends, in bursts of at most 2 ms worth (at least one).
PaceSchedule HelperPace(int perSecond, Clock::time_point start);
// From now on at most `perSecond`.
void SetHelperPace(PaceSchedule& pace, int perSecond);

// The echoes to one address, one bit per attempt.
struct EchoRecord {
  std::uint32_t requested = 0;  // taken from the caller: a request for one of these is merged
  std::uint32_t sent = 0;
  std::uint32_t answered = 0;  // reported: a duplicate reply is dropped
  std::uint32_t quoted = 0;    // an ICMP error quoting it reported
};

// An ARP request the helper sent, by the address it asked about, and what the replies said.
struct ArpAsked {
  int interfaceIndex = 0;
  Ipv4Address from;     // our address the request came from; the reply goes to it
  MacAddress ourMac{};  // our MAC on that link
  ArpAnswers answers;   // the first usable MAC, kept (TakeArpAnswer)
  // The kernel's news seen when the routing policy let frames go to the address straight on the
  // link; news since (routes, rules, addresses) sends its echoes the kernel's IP way.
  std::uint64_t routeEpoch = 0;
};

// The probes sent lately, by address, at most `capacity` addresses; the address first entered
// longest ago is forgotten first, but never before `keepFor` has passed since it was entered.
template <typename Value>
class RecentProbes {
 public:
  explicit RecentProbes(std::size_t capacity, Clock::duration keepFor = Clock::duration::zero())
      : capacity_(capacity), keepFor_(keepFor) {}

  const Value* Find(Ipv4Address address) const {
    const auto found = entries_.find(address.Value());
    return found == entries_.end() ? nullptr : &found->second;
  }
  Value* Find(Ipv4Address address) {
    const auto found = entries_.find(address.Value());
    return found == entries_.end() ? nullptr : &found->second;
  }
  // The value of `address`, entered at `now` when it is new; nullptr when it is new and there is
  // no room: `capacity` addresses are remembered, the oldest for less than `keepFor`.
  Value* Enter(Ipv4Address address, Clock::time_point now) {
    if (Value* known = Find(address)) return known;
    if (order_.size() >= capacity_) {
      if (order_.empty() || now - order_.front().entered < keepFor_) return nullptr;
      entries_.erase(order_.front().address);
      order_.pop_front();
    }
    order_.push_back({address.Value(), now});
    return &entries_[address.Value()];
  }
  std::size_t Size() const { return entries_.size(); }

 private:
  struct Entered {
    std::uint32_t address;
    Clock::time_point entered;
  };
  std::size_t capacity_;
  Clock::duration keepFor_;
  std::unordered_map<std::uint32_t, Value> entries_;
  std::deque<Entered> order_;
};

// Whether no probe may ever go to `address`: multicast, 0.0.0.0/8, the limited broadcast.
bool NeverProbed(Ipv4Address address);

// What `bytes`, arriving on `interfaceIndex`, say when they answer one of the requests in
// `asked`: an ARP reply from the link we asked on, to the address we asked from, naming an
// address we asked about. nullopt for anything else, so that the helper never learns a MAC for
// an address it did not ask about.
std::optional<ArpReply> ReplyToOurRequest(std::span<const std::uint8_t> bytes, int interfaceIndex,
                                          const RecentProbes<ArpAsked>& asked);

// Where the helper learns of the machine's links and its routing policy.
struct LinkNews {
  // The kernel's news of interfaces, addresses, routes and rules; on each, `readNets` gives the
  // links again and every route is asked again. Without it the links stay as they were given.
  std::optional<AddressEvents> events;
  std::function<std::vector<EthernetSubnet>()> readNets;
  // The routing policy for the user served; without it no ARP request is sent.
  std::optional<OnLinkRoutes> routes;
};

class ProbeService {
 public:
  // `packet`: a packet socket for ARP and the echoes' frames (invalid when there is none).
  ProbeService(int channel, IcmpSocket icmp, UniqueFd packet, std::vector<EthernetSubnet> nets, EchoKey key,
               LinkNews news, HelperSettings settings);
  // Serves until the channel closes (0) or a message breaks the protocol (kHelperMisused).
  int Run();

 private:
  // An ARP request waiting for its turn, with what the routing policy said of its address.
  struct QueuedArp {
    HelperRequest request;
    int routeInterface = 0;                  // the interface frames to it may leave by; 0: none
    std::optional<std::uint64_t> checkedAt;  // the route epoch it was asked in
  };

  bool HasRoom() const;
  // Whether the caller has closed its end of the channel.
  bool ChannelClosed() const;
  // Reads waiting requests; an exit status when the helper is to end.
  std::optional<int> ReadRequests();
  void Take(const HelperRequest& request, Clock::time_point now);
  void SendDue(Clock::time_point now);
  void SendArps(Clock::time_point now);
  void SendEcho(const HelperRequest& request, Clock::time_point now);
  // Sends `echo` as an Ethernet frame to the MAC that answered our ARP for `address`; nullopt
  // when none did, frames are off, the routes changed since, or the link refused the frame: the
  // kernel's IP stack takes the echo then.
  std::optional<SendOutcome> SendFramed(Ipv4Address address, const EchoPacket& echo);
  // True when the request the kernel pushed back at `now` is given up (and refused): it has been
  // pushed back for kGiveUpPushedBackAfter, or one was given up before and nothing went since.
  // Otherwise the same request goes first again after a pause.
  bool GiveUpPushedBack(Clock::time_point now);
  void SentOne();
  void SendArp(const QueuedArp& queued, const EthernetSubnet& net, Clock::time_point now);
  // Asks the routing policy about the queued ARP requests not asked in this route epoch, the
  // front one included, in one batch.
  void CheckRoutes();
  // Reads the links again when the kernel said something changed.
  void FollowLinks();
  // The link we asked ARP on from `from`, as it is now; nullptr when that address has left it.
  const EthernetSubnet* NetOf(int interfaceIndex, Ipv4Address from) const;
  void ReadIcmp(short events);
  void ReadArp();
  void Emit(const HelperEvent& event);
  // Sends what was emitted; false when the channel is gone.
  bool FlushEvents();
  std::optional<Clock::time_point> NextWake(Clock::time_point now) const;

  int channel_;
  IcmpSocket icmp_;
  std::optional<ArpSocket> packet_;  // for ARP on every link; none when it could not be opened
  std::vector<EthernetSubnet> nets_;
  LinkNews news_;
  HelperSettings settings_;
  // One more for every piece of the kernel's news: a route checked in an older epoch is asked again.
  std::uint64_t routeEpoch_ = 0;
  // A frame waits for its link to come back up: nothing is sent until the links are read again.
  bool waitingForLink_ = false;
  EchoKey key_;
  EchoPaceControl echoControl_;
  PaceSchedule echoPace_;
  PaceSchedule arpPace_;
  Clock::time_point resumeAt_;                        // after the kernel pushed back
  std::optional<Clock::time_point> pushedBackSince_;  // the front request's first push-back
  bool pushBackGivenUp_ = false;                      // a request was given up, and nothing was sent since
  std::deque<HelperRequest> echoes_;
  std::deque<QueuedArp> arps_;
  RecentProbes<EchoRecord> echoed_;
  RecentProbes<ArpAsked> asked_;      // with the MACs learned from the replies
  std::vector<std::uint8_t> events_;  // records not yet sent
};

}  // namespace vantrel::helper
