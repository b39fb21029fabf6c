// The decision between the three places a computer name can come from. All three are asked at
// once; their answers arrive in any order, but the name is chosen by rank: DNS (with the hosts
// file) first, then NetBIOS, then multicast DNS. A source settles when it answers or when its
// deadline passes; a lower-ranked name is taken only once every source above it has settled
// without one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

enum class NameSource { Dns, NetBios, MulticastDns };

class NameRace {
 public:
  // Records what a source found (empty: nothing, or its deadline passed). Only the first
  // settlement of each source counts.
  void Settle(NameSource source, std::string name);
  bool IsSettled(NameSource source) const { return settled_[Index(source)]; }
  // The name once it is decided; "" when every source settled without one; nullopt while a
  // source that could still win has not settled.
  std::optional<std::string> Decision() const;

 private:
  static std::uint8_t Index(NameSource source) { return static_cast<std::uint8_t>(source); }
  // Only the best-ranked name found so far is kept: a lower-ranked one can never win over it. A
  // block of 65,536 open queries keeps one string each instead of three.
  std::array<bool, 3> settled_{};
  std::optional<std::uint8_t> bestRank_;
  std::string best_;
};

}  // namespace vantrel
