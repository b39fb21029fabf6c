/*
 * Reads the IPv4 neighbour entries and the table's size limit through netlink dumps. Dump sends a
 * request and passes each message of the answer to a callback, KeepEntry or KeepLimit, which
 * stores what it finds through an untyped pointer to the caller's state. The callbacks answer
 * MNL_CB_OK even for messages they cannot use, so an odd one is skipped without ending the dump.
 * NetlinkNeighbourTable keeps its socket between reads, while the limit is read over a short-lived
 * one.
 */
#include "net/link/NeighbourTable.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>

namespace vantrel {
namespace {

// Where the initial namespace shows gc_thresh3 as a file; other namespaces do not have it.
constexpr const char* kLimitFile = "/proc/sys/net/ipv4/neigh/default/gc_thresh3";
// One read of a dump: the kernel fills at most this much per message batch.
constexpr std::size_t kDumpBufferBytes = 32768;

struct CloseMnlSocket {
  void operator()(mnl_socket* socket) const { mnl_socket_close(socket); }
};

// NDA_DST and NDA_CACHEINFO of one RTM_NEWNEIGH message, when they have the size they must have.
struct EntryAttributes {
  // Both point into the dump's receive buffer, so they are good only until the callback returns.
  const nlattr* destination = nullptr;
  const nlattr* cacheInfo = nullptr;
};

// An attribute too short for its struct stays null, as if it were absent, so the copies in
// KeepEntry cannot read past the payload.
int KeepAttribute(const nlattr* attribute, void* data) {
  auto& found = *static_cast<EntryAttributes*>(data);
  switch (mnl_attr_get_type(attribute)) {
    case NDA_DST:
      if (mnl_attr_validate2(attribute, MNL_TYPE_UNSPEC, sizeof(in_addr)) == 0) found.destination = attribute;
      break;
    case NDA_CACHEINFO:
      if (mnl_attr_validate2(attribute, MNL_TYPE_UNSPEC, sizeof(nda_cacheinfo)) == 0) found.cacheInfo = attribute;
      break;
    default:
      break;
  }
  return MNL_CB_OK;
}

struct DumpState {
  std::vector<NeighbourEntry>* entries;
  long ticksPerSecond;  // the unit of nda_cacheinfo's times (USER_HZ)
};

int KeepEntry(const nlmsghdr* message, void* data) {
  const auto& state = *static_cast<DumpState*>(data);
  if (message->nlmsg_type != RTM_NEWNEIGH || mnl_nlmsg_get_payload_len(message) < sizeof(ndmsg)) return MNL_CB_OK;
  const auto* header = static_cast<const ndmsg*>(mnl_nlmsg_get_payload(message));
  if (header->ndm_family != AF_INET) return MNL_CB_OK;
  EntryAttributes found;
  // An entry without an address is dropped. One without cache info is kept, with `holders` and
  // `sinceUpdate` at 0.
  if (mnl_attr_parse(message, sizeof(ndmsg), KeepAttribute, &found) != MNL_CB_OK || !found.destination)
    return MNL_CB_OK;
  in_addr destination{};
  std::memcpy(&destination, mnl_attr_get_payload(found.destination), sizeof destination);
  NeighbourEntry entry;
  entry.address = Ipv4Address(ntohl(destination.s_addr));
  entry.state = header->ndm_state;
  if (found.cacheInfo) {
    nda_cacheinfo info{};
    std::memcpy(&info, mnl_attr_get_payload(found.cacheInfo), sizeof info);
    entry.holders = info.ndm_refcnt;
    // Ticks to milliseconds: 250 ticks at 100 per second give 250 * 1000 / 100 = 2500 ms. In 32
    // bits the product would overflow beyond 4,294,967 ticks, about 12 hours at that rate, hence
    // the 64-bit operand.
    entry.sinceUpdate = std::chrono::milliseconds(std::int64_t{info.ndm_updated} * 1000 / state.ticksPerSecond);
  }
  state.entries->push_back(entry);
  return MNL_CB_OK;
}

// Sends one dump request of `type` for AF_INET (its family header `headerSize` bytes long: the
// family comes first in each) and runs `keep` on every message of the answer. False when the dump
// fails or ends in an error.
bool Dump(mnl_socket* socket, std::uint16_t type, std::size_t headerSize, std::uint32_t sequence, mnl_cb_t keep,
          void* data) {
  // One buffer serves the request and the answers: the first receive overwrites the request, which
  // has left by then.
  alignas(nlmsghdr) std::array<char, kDumpBufferBytes> buffer{};
  nlmsghdr* request = mnl_nlmsg_put_header(buffer.data());
  request->nlmsg_type = type;
  request->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request->nlmsg_seq = sequence;
  auto* family = static_cast<std::uint8_t*>(mnl_nlmsg_put_extra_header(request, headerSize));
  *family = AF_INET;
  if (mnl_socket_sendto(socket, request, request->nlmsg_len) < 0) return false;
  const unsigned int port = mnl_socket_get_portid(socket);
  while (true) {
    const ssize_t length = mnl_socket_recvfrom(socket, buffer.data(), buffer.size());
    // A receive error fails the whole dump, so a caller does not take a partly read table for a
    // full one.
    if (length <= 0) return false;
    // Any other positive result means that the dump goes on in a further batch. The sequence
    // number and port let mnl_cb_run tell this dump's messages from others.
    const int result = mnl_cb_run(buffer.data(), static_cast<std::size_t>(length), sequence, port, keep, data);
    if (result == MNL_CB_STOP) return true;  // NLMSG_DONE
    if (result < 0) return false;            // NLMSG_ERROR, or a message of another dump
  }
}

// NDTA_NAME and NDTA_THRESH3 of one RTM_NEWNEIGHTBL message.
struct TableAttributes {
  const nlattr* name = nullptr;
  const nlattr* thresh3 = nullptr;
};

// The check for a terminating NUL is what lets KeepLimit use strcmp on the name; the U32 check
// does the same for reading the threshold.
int KeepTableAttribute(const nlattr* attribute, void* data) {
  auto& found = *static_cast<TableAttributes*>(data);
  if (mnl_attr_get_type(attribute) == NDTA_NAME && mnl_attr_validate(attribute, MNL_TYPE_NUL_STRING) == 0)
    found.name = attribute;
  if (mnl_attr_get_type(attribute) == NDTA_THRESH3 && mnl_attr_validate(attribute, MNL_TYPE_U32) == 0)
    found.thresh3 = attribute;
  return MNL_CB_OK;
}

// The IPv4 table is the one named "arp_cache"; its first message carries the thresholds.
int KeepLimit(const nlmsghdr* message, void* data) {
  auto& limit = *static_cast<std::optional<std::size_t>*>(data);
  // Once the limit is found, later messages are passed over, but the dump is still read to its
  // end.
  if (limit || message->nlmsg_type != RTM_NEWNEIGHTBL || mnl_nlmsg_get_payload_len(message) < sizeof(ndtmsg))
    return MNL_CB_OK;
  TableAttributes found;
  if (mnl_attr_parse(message, sizeof(ndtmsg), KeepTableAttribute, &found) != MNL_CB_OK) return MNL_CB_OK;
  if (found.name && found.thresh3 && std::strcmp(mnl_attr_get_str(found.name), "arp_cache") == 0)
    limit = mnl_attr_get_u32(found.thresh3);
  return MNL_CB_OK;
}

std::unique_ptr<mnl_socket, CloseMnlSocket> OpenRouteSocket() {
  std::unique_ptr<mnl_socket, CloseMnlSocket> handle(mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC));
  // Resetting the handle closes the socket through CloseMnlSocket, so callers have a single
  // failure to test for: an empty handle.
  if (handle && mnl_socket_bind(handle.get(), 0, MNL_SOCKET_AUTOPID) < 0) handle.reset();
  return handle;
}

}  // namespace

// Defined here so that the header needs no libmnl. The destructor and move operations are
// therefore defaulted below this point, where unique_ptr knows the complete type it has to delete.
struct NetlinkNeighbourTable::Socket {
  std::unique_ptr<mnl_socket, CloseMnlSocket> handle;
};

std::optional<NetlinkNeighbourTable> NetlinkNeighbourTable::Open() {
  auto handle = OpenRouteSocket();
  if (!handle) return std::nullopt;
  return NetlinkNeighbourTable(std::make_unique<Socket>(Socket{std::move(handle)}));
}

NetlinkNeighbourTable::NetlinkNeighbourTable(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
NetlinkNeighbourTable::~NetlinkNeighbourTable() = default;
NetlinkNeighbourTable::NetlinkNeighbourTable(NetlinkNeighbourTable&&) noexcept = default;
NetlinkNeighbourTable& NetlinkNeighbourTable::operator=(NetlinkNeighbourTable&&) noexcept = default;

std::optional<std::vector<NeighbourEntry>> NetlinkNeighbourTable::Read() {
  std::vector<NeighbourEntry> entries;
  // sysconf gives -1 when it cannot tell; the fallback of 100 also keeps KeepEntry from dividing
  // by zero or a negative number.
  DumpState state{&entries, ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100};
  // A new number for each dump keeps late messages of an earlier one on this kept socket from
  // passing as this one's answer.
  if (!Dump(socket_->handle.get(), RTM_GETNEIGH, sizeof(ndmsg), ++sequence_, KeepEntry, &state)) return std::nullopt;
  return entries;
}

std::optional<std::size_t> ReadNeighbourTableLimit() {
  const auto socket = OpenRouteSocket();
  if (!socket) return std::nullopt;
  std::optional<std::size_t> limit;
  // A limit of 0 counts as unreadable, so that NeighbourTableLimit goes on to its fallbacks. When
  // no message carried the threshold, `limit` is still empty and is returned as nullopt below.
  if (!Dump(socket.get(), RTM_GETNEIGHTBL, sizeof(ndtmsg), 1, KeepLimit, &limit) || limit == 0u) return std::nullopt;
  return limit;
}

std::size_t NeighbourTableLimit() {
  if (const auto limit = ReadNeighbourTableLimit()) return *limit;
  std::ifstream file(kLimitFile);
  long long limit = 0;
  // A file that is missing or holds no number fails the extraction. Reading into a signed type
  // lets the comparison reject negative values too.
  if (file >> limit && limit > 0) return static_cast<std::size_t>(limit);
  return kDefaultNeighbourTableLimit;
}

}  // namespace vantrel
