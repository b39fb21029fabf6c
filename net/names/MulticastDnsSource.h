// Multicast DNS asked directly as a source of names: a PTR query for the address's reverse name
// sent to the host's port 5353 from another port, which a responder (Macs, printers, Linux hosts
// with Avahi) answers as a legacy unicast query (RFC 6762, 6.7).
#pragma once

#include "net/names/HostSource.h"

namespace vantrel {

class MulticastDnsSource final : public HostSource {
 public:
  MulticastDnsSource(std::chrono::milliseconds timeout, std::uint16_t port) : HostSource(timeout, port) {}

  NameSource Kind() const override { return NameSource::MulticastDns; }

 private:
  std::vector<std::uint8_t> BuildQuery(std::uint16_t transactionId, Ipv4Address address) const override;
  std::string ReadName(std::span<const std::uint8_t> answer, std::uint16_t transactionId,
                       Ipv4Address address) const override;
};

}  // namespace vantrel
