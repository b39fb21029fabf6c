/*
 * Sets up a c-ares channel just to learn its server list, lets a caller's list replace the
 * system's, and copies the IPv4 entries into plain endpoints. Each c-ares object gets an owner
 * once the call that yields it has succeeded, so a later throw still frees it.
 */
#include "net/names/NameServers.h"

#include <ares.h>
#include <netinet/in.h>

#include <memory>

#include "net/names/NameServiceError.h"

namespace vantrel {
namespace {

std::string AresMessage(const std::string& what, int status) { return what + ": " + ares_strerror(status); }

struct ChannelDeleter {
  void operator()(ares_channeldata* channel) const { ares_destroy(channel); }
};
using Channel = std::unique_ptr<ares_channeldata, ChannelDeleter>;

struct ServerListDeleter {
  void operator()(ares_addr_port_node* list) const { ares_free_data(list); }
};

}  // namespace

std::vector<NameServer> ReadNameServers(const std::string& overrides) {
  // c-ares reads the resolver configuration as the C library does, with its defaults (a file
  // without "nameserver" lines means the local host); nothing is asked through the channel.
  ares_channel raw = nullptr;
  ares_options options{};
  // The mask of 0 makes c-ares ignore the options struct.
  if (const int status = ares_init_options(&raw, &options, 0); status != ARES_SUCCESS)
    throw NameServiceError(AresMessage("cannot read the name server configuration (c-ares)", status));
  const Channel channel(raw);
  if (!overrides.empty()) {
    if (const int status = ares_set_servers_ports_csv(channel.get(), overrides.c_str()); status != ARES_SUCCESS)
      throw NameServiceError(AresMessage("DNS servers \"" + overrides + "\" not usable", status));
  }
  ares_addr_port_node* first = nullptr;
  if (const int status = ares_get_servers_ports(channel.get(), &first); status != ARES_SUCCESS)
    throw NameServiceError(AresMessage("cannot list the name servers (c-ares)", status));
  const std::unique_ptr<ares_addr_port_node, ServerListDeleter> list(first);
  std::vector<NameServer> servers;
  // The limit counts servers kept, not nodes passed: two IPv6 entries ahead of nine IPv4 ones use
  // up no places, and the ninth IPv4 one is dropped.
  for (const ares_addr_port_node* node = first; node != nullptr && servers.size() < kMostNameServers;
       node = node->next) {
    if (node->family != AF_INET) continue;
    // Port 0 means none was given, so it becomes 53.
    const auto port = static_cast<std::uint16_t>(node->udp_port != 0 ? node->udp_port : kDnsPort);
    servers.emplace_back(Ipv4Address(ntohl(node->addr.addr4.s_addr)), port);
  }
  return servers;
}

}  // namespace vantrel
