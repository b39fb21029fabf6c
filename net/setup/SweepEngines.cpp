/*
 * Takes the raw sockets and drops the capabilities while the EchoSweeper's argument is evaluated,
 * so both engines are built only after the drop.
 */
#include "net/setup/SweepEngines.h"

#include <linux/capability.h>
#include <sys/socket.h>

#include "base/UniqueFd.h"
#include "net/access/HelperLocation.h"
#include "net/access/RawSockets.h"
#include "net/echo/EchoSweeper.h"
#include "net/wire/Capabilities.h"

namespace vantrel {
namespace {

std::shared_ptr<const RawSockets> TakeRawSockets(RawSocketSource source, const std::filesystem::path& programFolder) {
  // With Helper, a CAP_NET_RAW that happens to be held is not asked about; it is dropped below
  // with the rest.
  if (source == RawSocketSource::HeldOrHelper && HasCapability(CAP_NET_RAW)) {
    // Must come before the drop: the kernel checks CAP_NET_RAW when a raw socket is opened.
    auto held = RawSockets::HoldNow();
    DropAllCapabilities(BoundingSet::Drop);
    return held;
  }
  // The bounding set stays, so that the helper gains its own capability from its file.
  DropAllCapabilities(BoundingSet::Keep);
  return RawSockets::ThroughHelper(FindIcmpHelper(programFolder));
}

}  // namespace

bool CanOpenIpv4Sockets() { return static_cast<bool>(UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))); }

SweepEngines SetUpSweep(const SweepSetup& setup) {
  SweepEngines engines;
  engines.prober = std::make_unique<EchoSweeper>(setup.echo, TakeRawSockets(setup.raw, setup.programFolder));
  if (setup.names) engines.resolver = MakeNameResolver(*setup.names);
  return engines;
}

}  // namespace vantrel
