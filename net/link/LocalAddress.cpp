/*
 * Finds one IPv4 address to stand for this machine by trying sources from the most to the least
 * telling. The kernel's route table names an interface, whose address is then looked up in the
 * interface list; failing that, the list itself is searched, then the host name is resolved. Each
 * source answers nullopt on failure, which passes control to the next, and loopback ends the
 * chain.
 */
#include "net/link/LocalAddress.h"

#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "net/wire/InterfaceList.h"

namespace vantrel {
namespace {

constexpr Ipv4Address kLoopback = Ipv4Address::FromOctets(127, 0, 0, 1);
constexpr char kRouteTable[] = "/proc/net/route";

bool IsLoopback(Ipv4Address address) { return address.Octet(1) == 127; }

std::optional<Ipv4Address> AddressOfInterface(const std::string& name) {
  const auto interfaces = InterfaceList::Read();
  if (!interfaces) return std::nullopt;
  for (const ifaddrs& entry : *interfaces) {
    if (std::strcmp(entry.ifa_name, name.c_str()) != 0) continue;
    // An interface has one entry per address, of other families too, so the search goes on until
    // an entry of this name holds IPv4.
    if (const auto address = Ipv4AddressOf(entry)) return address;
  }
  return std::nullopt;
}

std::optional<Ipv4Address> FirstNonLoopbackAddress() {
  const auto interfaces = InterfaceList::Read();
  if (!interfaces) return std::nullopt;
  for (const ifaddrs& entry : *interfaces) {
    if (const auto address = Ipv4AddressOf(entry); address && !IsLoopback(*address)) return address;
  }
  return std::nullopt;
}

// Debian's hosts file maps the host name to 127.0.1.1, so this is only the last resort, for a
// machine with no interface address besides loopback.
std::optional<Ipv4Address> HostNameAddress() {
  std::array<char, 256> name{};
  // One byte less than the array is offered, so the zeroed last byte ends the name even if it was
  // cut short.
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.data(), nullptr, &hints, &found) != 0) return std::nullopt;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET)
      return Ipv4Address(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr));
  }
  return std::nullopt;
}

std::optional<unsigned long> ParseHex(const std::string& text) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole field must be hexadecimal: "00000000" gives 0, while "12x" or an empty field gives
  // nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Ipv4Address> DefaultRouteAddress() {
  std::ifstream file(kRouteTable);
  if (!file) return std::nullopt;
  std::ostringstream table;
  table << file.rdbuf();
  const auto interface = DefaultRouteInterface(table.str());
  return interface ? AddressOfInterface(*interface) : std::nullopt;
}

}  // namespace

std::optional<std::string> DefaultRouteInterface(std::string_view routeTable) {
  // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT, numbers in
  // hexadecimal except RefCnt, Use, Metric, MTU, Window and IRTT; the first line is the header.
  std::istringstream lines{std::string(routeTable)};
  std::string line;
  std::getline(lines, line);
  std::optional<std::string> best;
  long bestMetric = std::numeric_limits<long>::max();
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string interface, destination, gateway, flags, mask;
    long references = 0, use = 0, metric = 0;
    if (!(fields >> interface >> destination >> gateway >> flags >> references >> use >> metric >> mask)) continue;
    const auto flagBits = ParseHex(flags);
    // A default route has destination 0 and mask 0. A field that failed to parse compares unequal
    // to 0, so its line is skipped too. Flags "0003" pass, since RTF_UP is bit 1.
    if (ParseHex(destination) != 0ul || ParseHex(mask) != 0ul || !flagBits || !(*flagBits & RTF_UP)) continue;
    // Strictly lower, so the first listed wins a tie: of metrics 600, 100 and 100, the second line
    // is kept.
    if (metric < bestMetric) {
      best = interface;
      bestMetric = metric;
    }
  }
  return best;
}

Ipv4Address GetLocalIPAddress() {
  // The order matters: the host name may resolve to a loopback address, which is not filtered out
  // there.
  for (const auto find : {DefaultRouteAddress, FirstNonLoopbackAddress, HostNameAddress}) {
    if (const auto address = find()) return *address;
  }
  return kLoopback;
}

}  // namespace vantrel
