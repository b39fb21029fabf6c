#include "base/AddressRange.h"

namespace vantrel {
namespace {

constexpr std::uint32_t kWithinBlock = 0xFFFF;  // the last two octets

}  // namespace

std::size_t AddressRange::Size() const {
  const std::uint32_t first = start_.Value() & kWithinBlock;
  const std::uint32_t last = end_.Value() & kWithinBlock;
  return last < first ? 1 : static_cast<std::size_t>(last - first) + 1;
}

std::vector<Ipv4Address> AddressRange::Addresses() const {
  std::vector<Ipv4Address> addresses;
  const std::size_t size = Size();
  addresses.reserve(size);
  // Size() keeps start + i inside the start's block, so the first two octets never change.
  for (std::size_t i = 0; i < size; ++i) addresses.emplace_back(start_.Value() + static_cast<std::uint32_t>(i));
  return addresses;
}

}  // namespace vantrel
