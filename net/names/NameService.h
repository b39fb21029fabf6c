// Computer names for the addresses that answered a sweep, from three places at once: the hosts
// file and DNS (a PTR query to the name servers), NetBIOS node status (UDP 137, what Windows
// hosts answer) and multicast DNS asked directly (UDP 5353, what Macs, printers and Linux hosts
// with Avahi answer). Every query of every address is in flight at the same time on one thread
// of its own, each with its own deadlines, so names never hold a sweep back for longer than the
// latest deadline. The name is chosen by rank as NameRace describes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "net/names/NamePorts.h"
#include "net/names/NameServiceError.h"
#include "net/seams/NameResolver.h"

namespace vantrel {

struct NameServiceSettings {
  // How long DNS has to answer before a NetBIOS or multicast DNS name is taken instead. A LAN
  // name server answers from its own zone in milliseconds; one that must forward the question
  // upstream, or a small router under load, takes up to about a second. 2 s covers those, with
  // a second try after 0.67 s for a lost datagram.
  std::chrono::milliseconds dnsTimeout{2000};
  // Hosts answer node status and direct multicast DNS queries from their own tables, in
  // milliseconds even when busy; 1 s, with the query sent again at half time, is ample.
  std::chrono::milliseconds netBiosTimeout{1000};
  std::chrono::milliseconds multicastDnsTimeout{1000};
  std::uint16_t netBiosPort = kNetBiosNamePort;
  std::uint16_t multicastDnsPort = kMulticastDnsPort;
  // "address:port,..." to ask these name servers instead of those in /etc/resolv.conf.
  std::string dnsServers;
  // Whether the hosts file is read before anything else is asked, and which file. It is read
  // on a thread of its own, again only when it changed (HostsFile.h).
  bool useHostsFile = true;
  std::filesystem::path hostsFile = "/etc/hosts";

  // Gives all three the same deadline (the sweep command's --name-timeout).
  void SetAllTimeouts(std::chrono::milliseconds timeout);
};

class NameService final : public NameResolver {
 public:
  // Reads the name servers (NameServers.h) and starts the lookup thread. Throws NameServiceError
  // or std::system_error when that fails.
  explicit NameService(NameServiceSettings settings = {});
  // Drops every open query without calling its `done` and stops the lookup thread.
  ~NameService() override;
  NameService(const NameService&) = delete;
  NameService& operator=(const NameService&) = delete;

  void Resolve(Ipv4Address address, std::stop_token stop, Done done) override;

 private:
  class Inbox;
  class Loop;
  struct WakeOnStop;

  std::unique_ptr<Inbox> inbox_;
  std::jthread thread_;
};

// The name service, or, where the name server configuration cannot be read, the system resolver on a pool of threads
// (names from the hosts file and DNS only, but names all the same).
std::unique_ptr<NameResolver> MakeNameResolver(const NameServiceSettings& settings = {});

}  // namespace vantrel
