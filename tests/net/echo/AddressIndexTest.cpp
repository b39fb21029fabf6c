// Where each address stands in a sweep's list: an address named twice is told to both places.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

#include "net/echo/AddressIndex.h"

namespace vantrel {
namespace {

constexpr Ipv4Address kHost = Ipv4Address::FromOctets(198, 18, 0, 5);
constexpr Ipv4Address kOther = Ipv4Address::FromOctets(198, 18, 0, 6);

TEST(AddressIndex, EveryPlaceOfAnAddressInListOrder) {
  const std::array<Ipv4Address, 4> addresses{kOther, kHost, kOther, Ipv4Address(1)};
  const AddressIndex index(addresses);
  const auto places = [&](Ipv4Address address) {
    std::vector<std::size_t> found;
    index.ForEach(address, [&](std::size_t i) { found.push_back(i); });
    return found;
  };
  EXPECT_EQ(places(kOther), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(places(kHost), (std::vector<std::size_t>{1}));
  EXPECT_EQ(places(Ipv4Address(1)), (std::vector<std::size_t>{3}));
  EXPECT_TRUE(places(Ipv4Address(2)).empty());
}

}  // namespace
}  // namespace vantrel
