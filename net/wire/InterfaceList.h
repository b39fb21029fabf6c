// This machine's network interfaces with their addresses (getifaddrs), owned while they are
// looked at.
#pragma once

#include <ifaddrs.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "base/Ipv4Address.h"
#include "net/wire/ArpPacket.h"

namespace vantrel {

class InterfaceList {
 public:
  // One entry per interface and address family; walk it with a range-for.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ifaddrs;
    using difference_type = std::ptrdiff_t;
    using pointer = const ifaddrs*;
    using reference = const ifaddrs&;

    Iterator() = default;
    explicit Iterator(const ifaddrs* entry) : entry_(entry) {}
    reference operator*() const { return *entry_; }
    pointer operator->() const { return entry_; }
    Iterator& operator++() {
      entry_ = entry_->ifa_next;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(Iterator, Iterator) = default;

   private:
    const ifaddrs* entry_ = nullptr;
  };

  // nullopt when the system cannot list the interfaces.
  static std::optional<InterfaceList> Read();

  Iterator begin() const { return Iterator(list_.get()); }
  Iterator end() const { return Iterator(); }

 private:
  struct Free {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
  };
  explicit InterfaceList(ifaddrs* list) : list_(list) {}

  std::unique_ptr<ifaddrs, Free> list_;
};

// The entry's IPv4 address, or its netmask; nullopt when the entry has none.
std::optional<Ipv4Address> Ipv4AddressOf(const ifaddrs& entry);
std::optional<Ipv4Address> Ipv4NetmaskOf(const ifaddrs& entry);

// An Ethernet interface's index and MAC, as its AF_PACKET entry gives them.
struct EthernetInterface {
  int index = 0;
  MacAddress mac{};
};
// The interface called `name` when it is Ethernet (6-byte hardware addresses); nullopt when it
// is not, or has no AF_PACKET entry.
std::optional<EthernetInterface> EthernetNamed(const InterfaceList& interfaces, const char* name);

// An IPv4 subnet of an Ethernet interface that uses ARP (no loopback, no point-to-point): where a
// sweep can ask ARP itself, from that interface's address and MAC.
struct EthernetSubnet {
  int interfaceIndex = 0;
  MacAddress mac{};
  Ipv4Address address;  // ours on that link
  std::uint32_t mask = 0;
  bool running = true;  // up, with a carrier: frames can leave now

  Ipv4Address Broadcast() const { return Ipv4Address(address.Value() | ~mask); }
  // Whether `other` lies in this subnet (its network and broadcast addresses included).
  bool Contains(Ipv4Address other) const { return (other.Value() & mask) == (address.Value() & mask); }
};
// Every such subnet of `interfaces` whose interface is up, in the order they are listed; with
// `Links::EvenDown`, those of interfaces that are down or have no carrier too (not `running`).
enum class Links { Up, EvenDown };
std::vector<EthernetSubnet> EthernetSubnets(const InterfaceList& interfaces, Links links = Links::Up);

}  // namespace vantrel
