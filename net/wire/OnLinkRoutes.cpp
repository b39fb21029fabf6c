#include "net/wire/OnLinkRoutes.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vantrel {
namespace {

// Lookups sent in one message: the kernel answers each at once into our receive buffer, which
// must hold every answer of a batch (each takes about a kilobyte of it).
constexpr std::size_t kBatch = 32;
// How long the kernel may take to answer a batch (it answers while we send: never near this).
constexpr int kAnswerTimeoutMs = 1000;
constexpr std::size_t kRequestBytes = 128;

struct RouteAttributes {
  const nlattr* outputInterface = nullptr;
  bool gateway = false;
};

int KeepRouteAttribute(const nlattr* attribute, void* data) {
  auto& found = *static_cast<RouteAttributes*>(data);
  switch (mnl_attr_get_type(attribute)) {
    case RTA_OIF:
      if (mnl_attr_validate(attribute, MNL_TYPE_U32) == 0) found.outputInterface = attribute;
      break;
    case RTA_GATEWAY:
    case RTA_VIA:
    case RTA_MULTIPATH:
      found.gateway = true;
      break;
    default:
      break;
  }
  return MNL_CB_OK;
}

// The interface of an answer that is an ordinary unicast route without a gateway; 0 otherwise.
int OnLinkInterface(const nlmsghdr* answer) {
  if (answer->nlmsg_type != RTM_NEWROUTE || mnl_nlmsg_get_payload_len(answer) < sizeof(rtmsg)) return 0;
  const auto* route = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(answer));
  if (route->rtm_family != AF_INET || route->rtm_type != RTN_UNICAST) return 0;
  RouteAttributes found;
  if (mnl_attr_parse(answer, sizeof(rtmsg), KeepRouteAttribute, &found) != MNL_CB_OK) return 0;
  if (found.gateway || found.outputInterface == nullptr) return 0;
  return static_cast<int>(mnl_attr_get_u32(found.outputInterface));
}

void PutAddress(nlmsghdr* request, std::uint16_t type, Ipv4Address address) {
  const in_addr value{htonl(address.Value())};
  mnl_attr_put(request, type, sizeof value, &value);
}

}  // namespace

std::optional<OnLinkRoutes> OnLinkRoutes::Open(uid_t user) {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd) return std::nullopt;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return std::nullopt;
  // Errors come as the answer they are, without a copy of the request.
  const int yes = 1;
  (void)::setsockopt(fd.Get(), SOL_NETLINK, NETLINK_CAP_ACK, &yes, sizeof yes);
  return OnLinkRoutes(std::move(fd), user);
}

std::vector<int> OnLinkRoutes::Interfaces(std::span<const Question> questions) {
  std::vector<int> interfaces(questions.size(), 0);
  for (std::size_t at = 0; at < questions.size(); at += kBatch) {
    const std::size_t count = std::min(kBatch, questions.size() - at);
    AskBatch(questions.subspan(at, count), std::span(interfaces).subspan(at, count));
  }
  return interfaces;
}

void OnLinkRoutes::AskBatch(std::span<const Question> questions, std::span<int> interfaces) {
  std::vector<char> requests(kBatch * kRequestBytes);
  std::size_t used = 0;
  const std::uint32_t first = sequence_;
  for (const Question& question : questions) {
    nlmsghdr* request = mnl_nlmsg_put_header(requests.data() + used);
    request->nlmsg_type = RTM_GETROUTE;
    request->nlmsg_flags = NLM_F_REQUEST;
    request->nlmsg_seq = sequence_++;
    auto* route = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(rtmsg)));
    route->rtm_family = AF_INET;
    route->rtm_dst_len = 32;
    route->rtm_src_len = 32;
    PutAddress(request, RTA_DST, question.target);
    PutAddress(request, RTA_SRC, question.from);
    mnl_attr_put_u32(request, RTA_UID, static_cast<std::uint32_t>(user_));
    mnl_attr_put_u8(request, RTA_IP_PROTO, IPPROTO_ICMP);
    used += NLMSG_ALIGN(request->nlmsg_len);
  }
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd_.Get(), requests.data(), used, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(used))
    return;  // nothing asked: every answer stays 0
  std::size_t answered = 0;
  std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
  while (answered < questions.size()) {
    pollfd readable{fd_.Get(), POLLIN, 0};
    if (::poll(&readable, 1, kAnswerTimeoutMs) <= 0) return;  // the rest stay 0
    const ssize_t length = ::recv(fd_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (length < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // ENOBUFS and the like: answers were lost, the rest stay 0
    }
    int remaining = static_cast<int>(length);
    for (auto* answer = reinterpret_cast<const nlmsghdr*>(buffer.data()); mnl_nlmsg_ok(answer, remaining);
         answer = mnl_nlmsg_next(answer, &remaining)) {
      const std::uint32_t index = answer->nlmsg_seq - first;
      if (index >= questions.size()) continue;  // an answer to another batch
      ++answered;
      interfaces[index] = OnLinkInterface(answer);  // an error answer gives 0
    }
  }
}

}  // namespace vantrel
