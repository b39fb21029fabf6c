// The directly connected link a sweep sends its own Ethernet frames on (ARP, and echoes to the
// MACs that answered), watched while it does: a frame must never leave with an address that is
// no longer ours (whoever gets it next would have neighbours' ARP entries rewritten for it), and
// while the link is down nothing can be asked, so the sweep waits for it instead of deciding
// every address silent.
#pragma once

#include <optional>
#include <string>

#include "base/Ipv4Address.h"
#include "net/wire/AddressEvents.h"

namespace vantrel {

enum class LinkCondition {
  Up,           // up, with a carrier, and our address still on it
  Down,         // our address is still on it, but it is down or has no carrier
  AddressGone,  // our address was removed from it, or the interface itself is gone
};

// What the probe loop needs of a watched link; tests put a fake here.
class WatchedLink {
 public:
  virtual ~WatchedLink() = default;
  // Readable when the link or its addresses may have changed.
  virtual int Descriptor() const = 0;
  // Reads what the kernel said since the last call (never blocks) and the condition now.
  virtual LinkCondition Refresh() = 0;
  // The interface's name, for messages.
  virtual std::string Name() const = 0;
};

class LinkWatch final : public WatchedLink {
 public:
  // Watches interface `interfaceIndex` and our `address` on it; nullopt when the kernel's news
  // cannot be had (the frames then go unwatched, as the kernel's own sends would).
  static std::optional<LinkWatch> Open(int interfaceIndex, Ipv4Address address);

  int Descriptor() const override { return events_.Descriptor(); }
  LinkCondition Refresh() override;
  std::string Name() const override { return name_; }

 private:
  LinkWatch(AddressEvents events, int interfaceIndex, std::string name, Ipv4Address address)
      : events_(std::move(events)), interfaceIndex_(interfaceIndex), name_(std::move(name)), address_(address) {}
  LinkCondition Look() const;

  AddressEvents events_;
  int interfaceIndex_;
  std::string name_;
  Ipv4Address address_;
  LinkCondition condition_ = LinkCondition::Up;
};

// The condition of interface `name` with our `address` on it, as the interface list shows it now.
LinkCondition LookAtLink(const std::string& name, Ipv4Address address);

}  // namespace vantrel
