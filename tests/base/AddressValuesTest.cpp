// Addresses as values (their octets, order and dotted text) and the walk of a range.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/AddressRange.h"
#include "base/Ipv4Address.h"

namespace vantrel {
namespace {

constexpr Ipv4Address A(int a, int b, int c, int d) { return Ipv4Address::FromOctets(a, b, c, d); }

// Each row is checked in both directions, from octets to value and from value back to an address,
// so a swapped byte order shows up in either.
TEST(Ipv4AddressTest, OctetsValueAndDottedText) {
  const struct {
    const char* name;
    Ipv4Address address;
    std::uint32_t value;
    int octets[4];
    const char* text;
  } cases[] = {
      {"private", A(192, 168, 0, 1), 0xC0A80001u, {192, 168, 0, 1}, "192.168.0.1"},
      {"blank field", Ipv4Address(), 0u, {0, 0, 0, 0}, "0.0.0.0"},
      {"all ones", A(255, 255, 255, 255), 0xFFFFFFFFu, {255, 255, 255, 255}, "255.255.255.255"},
      {"zero octets inside", A(10, 0, 1, 0), 0x0A000100u, {10, 0, 1, 0}, "10.0.1.0"},
      {"no leading zeros", A(1, 20, 3, 100), 0x01140364u, {1, 20, 3, 100}, "1.20.3.100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.address.Value(), c.value);
    EXPECT_EQ(Ipv4Address(c.value), c.address);
    // Octet counts from 1 at the most significant byte, while the array counts from 0.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(c.address.Octet(n), c.octets[n - 1]) << "octet " << n;
    EXPECT_EQ(c.address.ToString(), c.text);
  }
}

TEST(Ipv4AddressTest, OrdersByValueWhereTheTextsWouldNot) {
  // Pairs whose dotted texts compare the other way round byte by byte.
  const struct {
    Ipv4Address lower, higher;
  } cases[] = {
      {A(10, 0, 0, 9), A(10, 0, 0, 10)},
      {A(9, 255, 255, 255), A(10, 0, 0, 0)},
      {A(10, 2, 0, 0), A(10, 10, 0, 0)},
      {A(99, 0, 0, 0), A(100, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lower.ToString() + " < " + c.higher.ToString());
    EXPECT_LT(c.lower, c.higher);
    EXPECT_GT(c.lower.ToString(), c.higher.ToString());
  }
}

TEST(AddressRangeTest, WalksFromStartToEndWithinTheBlock) {
  const struct {
    const char* name;
    AddressRange range;
    std::size_t count;
    Ipv4Address last;
  } cases[] = {
      {"crosses into the next third octet", {A(10, 0, 0, 250), A(10, 0, 1, 3)}, 10, A(10, 0, 1, 3)},
      {"end below start gives the start once", {A(10, 0, 0, 9), A(10, 0, 0, 2)}, 1, A(10, 0, 0, 9)},
      {"one address", {A(10, 0, 0, 7), A(10, 0, 0, 7)}, 1, A(10, 0, 0, 7)},
      {"whole block", {A(10, 7, 0, 0), A(10, 7, 255, 255)}, 65536, A(10, 7, 255, 255)},
      {"only the end's last two octets count", {A(10, 7, 255, 254), A(11, 0, 255, 255)}, 2, A(10, 7, 255, 255)},
      {"end's last two octets below the start's", {A(10, 7, 0, 5), A(10, 8, 0, 1)}, 1, A(10, 7, 0, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Ipv4Address> addresses = c.range.Addresses();
    EXPECT_EQ(c.range.Size(), c.count);
    // Must stop the test on a mismatch, since front() and back() below are undefined on an empty
    // vector.
    ASSERT_EQ(addresses.size(), c.count);
    EXPECT_EQ(addresses.front(), c.range.Start());
    EXPECT_EQ(addresses.back(), c.last);
    // Checks for steps of exactly one, so gaps and repeats inside the walk are caught too. ASSERT
    // ends at the first bad step instead of reporting up to 65535 of them for the whole block.
    for (std::size_t i = 1; i < addresses.size(); ++i) ASSERT_EQ(addresses[i].Value(), addresses[i - 1].Value() + 1);
  }
}

}  // namespace
}  // namespace vantrel
