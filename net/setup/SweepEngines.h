// The network engines behind a sweep, set up in one place for the window and the command: the echo
// engine with the raw sockets it may need, and the name resolver.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "net/echo/EchoSettings.h"
#include "net/names/NameService.h"
#include "net/seams/NameResolver.h"
#include "net/seams/Prober.h"

namespace vantrel {

// Where a program's raw sockets come from.
enum class RawSocketSource {
  // Only through vantrel-icmp-helper: the window, which never holds a capability.
  Helper,
  // Started with CAP_NET_RAW (sudo vantrel-sweep), the process opens its raw sockets now, keeping
  // the on-link ARP speed-up, and gives up every capability for good; otherwise the helper.
  HeldOrHelper,
};

struct SweepSetup {
  EchoSettings echo;
  std::optional<NameServiceSettings> names;  // none: no names are looked up
  RawSocketSource raw = RawSocketSource::Helper;
  std::filesystem::path programFolder;  // where the helper is looked for before the installed one
};

struct SweepEngines {
  std::unique_ptr<Prober> prober;
  std::unique_ptr<NameResolver> resolver;  // null when no names are looked up
};

// The start-up check of the network: true when an IPv4 socket can be created (and is closed again
// at once).
bool CanOpenIpv4Sockets();

// Takes the raw sockets as `setup.raw` says, after which the process holds no capability, and
// builds the engines.
SweepEngines SetUpSweep(const SweepSetup& setup);

}  // namespace vantrel
