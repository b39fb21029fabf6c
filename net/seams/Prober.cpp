/*
 * Builds the LinkLost exception, its message worded from the reason for the loss.
 */
#include "net/seams/Prober.h"

namespace vantrel {
namespace {

std::string LinkLostMessage(LinkLost::Reason reason, const std::string& interfaceName, Ipv4Address address) {
  if (reason == LinkLost::Reason::Down)
    return "the link " + interfaceName + " went down during the sweep and did not come back within the time-out";
  return "our address " + address.ToString() + " was removed from " + interfaceName + " during the sweep";
}

}  // namespace

// The base class is initialised first, so the message reads interfaceName before the move into
// interfaceName_ empties it.
LinkLost::LinkLost(Reason reason, std::string interfaceName, Ipv4Address address)
    : std::runtime_error(LinkLostMessage(reason, interfaceName, address)),
      reason_(reason),
      interfaceName_(std::move(interfaceName)),
      address_(address) {}

}  // namespace vantrel
