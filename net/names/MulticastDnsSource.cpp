/*
 * Multicast DNS shares the message format of ordinary DNS, so building the query and reading the
 * answer both go to the common PTR functions.
 */
#include "net/names/MulticastDnsSource.h"

#include "net/names/DnsMessage.h"

namespace vantrel {

std::vector<std::uint8_t> MulticastDnsSource::BuildQuery(std::uint16_t transactionId, Ipv4Address address) const {
  return BuildPtrQuery(transactionId, address);
}

std::string MulticastDnsSource::ReadName(std::span<const std::uint8_t> answer, std::uint16_t transactionId,
                                         Ipv4Address address) const {
  return ParsePtrAnswer(answer, transactionId, address);
}

}  // namespace vantrel
