/*
 * Fills in the two steps a HostSource leaves open with the node status functions; the address goes
 * unused, since the query differs only in its transaction id.
 */
#include "net/names/NetBiosSource.h"

#include "net/names/NetBiosName.h"

namespace vantrel {

std::vector<std::uint8_t> NetBiosSource::BuildQuery(std::uint16_t transactionId, Ipv4Address) const {
  return BuildNodeStatusQuery(transactionId);
}

std::string NetBiosSource::ReadName(std::span<const std::uint8_t> answer, std::uint16_t transactionId,
                                    Ipv4Address) const {
  return ParseNodeStatusAnswer(answer, transactionId);
}

}  // namespace vantrel
