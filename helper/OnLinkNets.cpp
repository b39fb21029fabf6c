#include "helper/OnLinkNets.h"

#include "net/wire/InterfaceList.h"

namespace vantrel::helper {

std::vector<OnLinkNet> ReadOnLinkNets() {
  const auto interfaces = InterfaceList::Read();
  if (!interfaces) return {};
  return EthernetSubnets(*interfaces, Links::EvenDown);
}

std::optional<OnLinkNet> NetHolding(const std::vector<OnLinkNet>& nets, Ipv4Address target) {
  for (const OnLinkNet& net : nets) {
    const std::uint32_t value = target.Value();
    if ((value & net.mask) != (net.address.Value() & net.mask)) continue;
    if (target == net.address || value == (net.address.Value() | ~net.mask)) continue;
    return net;
  }
  return std::nullopt;
}

}  // namespace vantrel::helper
