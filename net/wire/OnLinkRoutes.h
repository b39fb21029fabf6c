// The machine's routing policy, asked for one user: would a packet of that user's to an address
// leave straight on a directly connected link? Frames sent through a packet socket skip the IP
// output path, so whoever sends them on a user's behalf asks first: `prohibit`, `blackhole`,
// `unreachable` and `throw` routes, routes through a gateway, and policy rules (uid ranges
// included) then hold for the frames as they do for that user's `ping`. Needs no privilege.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/Ipv4Address.h"
#include "base/UniqueFd.h"

namespace vantrel {

class OnLinkRoutes {
 public:
  // nullopt when the system gives no routing netlink socket.
  static std::optional<OnLinkRoutes> Open(uid_t user);

  // An ICMP packet from `from` (our address on the link) to `target`.
  struct Question {
    Ipv4Address target;
    Ipv4Address from;
  };
  // For each question: the interface index of its route when that route is an ordinary unicast
  // route with no gateway, else 0 (the policy refuses it, it goes through a gateway, the lookup
  // failed or went unanswered).
  std::vector<int> Interfaces(std::span<const Question> questions);

 private:
  OnLinkRoutes(UniqueFd fd, uid_t user) : fd_(std::move(fd)), user_(user) {}
  // One batch of at most kBatch lookups, answers written to `interfaces`.
  void AskBatch(std::span<const Question> questions, std::span<int> interfaces);

  UniqueFd fd_;
  uid_t user_;
  std::uint32_t sequence_ = 1;
};

}  // namespace vantrel
