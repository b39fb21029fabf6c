// NetBIOS node status as a source of names (NetBiosName.h): what Windows hosts and Samba answer
// on UDP 137.
#pragma once

#include "net/names/HostSource.h"

namespace vantrel {

class NetBiosSource final : public HostSource {
 public:
  NetBiosSource(std::chrono::milliseconds timeout, std::uint16_t port) : HostSource(timeout, port) {}

  NameSource Kind() const override { return NameSource::NetBios; }

 private:
  std::vector<std::uint8_t> BuildQuery(std::uint16_t transactionId, Ipv4Address address) const override;
  std::string ReadName(std::span<const std::uint8_t> answer, std::uint16_t transactionId,
                       Ipv4Address address) const override;
};

}  // namespace vantrel
