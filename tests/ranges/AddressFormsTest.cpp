// Dotted address text and range entries, read and written.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/AddressRange.h"
#include "base/Ipv4Address.h"
#include "ranges/AddressText.h"

namespace vantrel {
namespace {

constexpr Ipv4Address A(int a, int b, int c, int d) { return Ipv4Address::FromOctets(a, b, c, d); }

TEST(ParseIpv4AddressTest, ReadsTheTextThatToStringWrites) {
  const struct {
    const char* name;
    const char* text;
    Ipv4Address address;
  } cases[] = {
      {"private", "192.168.0.1", A(192, 168, 0, 1)},
      {"blank field", "0.0.0.0", Ipv4Address()},
      {"all ones", "255.255.255.255", A(255, 255, 255, 255)},
      {"zero octets inside", "10.0.1.0", A(10, 0, 1, 0)},
      {"no leading zeros", "1.20.3.100", A(1, 20, 3, 100)},
      {"test network", "198.18.0.5", A(198, 18, 0, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.address.ToString(), c.text);
    EXPECT_EQ(ParseIpv4Address(c.text), c.address);
  }
}

TEST(StrToIntTest, AcceptsSignedDecimalOnly) {
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt("-1"), -1);
  EXPECT_EQ(StrToInt("+7"), 7);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
  for (const char* bad : {"", "-", "1x", " 1", "0x10", "2147483648", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(StrToInt(bad), ConversionError);
  }
}

struct BadText {
  const char* name;
  const char* text;
  const char* offending;  // ConversionError::Text()
  ConversionError::Reason reason;
};

void ExpectConversionError(const std::function<void()>& call, const BadText& c) {
  try {
    call();
    ADD_FAILURE() << "no ConversionError";
  } catch (const ConversionError& error) {
    EXPECT_EQ(error.Text(), c.offending);
    EXPECT_EQ(error.GetReason(), c.reason);
    EXPECT_NE(std::string(error.what()).find("'" + std::string(c.offending) + "'"), std::string::npos) << error.what();
  }
}

constexpr auto kNotAnInteger = ConversionError::Reason::NotAnInteger;
constexpr auto kOutOfRange = ConversionError::Reason::OctetOutOfRange;

TEST(ParseIpv4AddressTest, RefusesTheFirstPartThatIsNoOctet) {
  const BadText cases[] = {
      {"letters", "172.16.x.9", "x", kNotAnInteger},
      {"fifth octet runs into the fourth", "1.2.3.4.5", "4.5", kNotAnInteger},
      {"three octets: the third part is empty", "172.16.5", "", kNotAnInteger},
      {"leading blank", " 1.2.3.4", " 1", kNotAnInteger},
      {"empty text", "", "", kNotAnInteger},
      {"octet above 255", "1.2.3.256", "256", kOutOfRange},
      {"negative octet", "1.2.3.-1", "-1", kOutOfRange},
      {"first failure wins", "300.x.1.1", "300", kOutOfRange},
      {"host name", "localhost", "", kNotAnInteger},
      {"three octets", "1.2.3", "", kNotAnInteger},
      {"first octet above 255", "256.1.1.1", "256", kOutOfRange},
      {"trailing blank", "127.0.0.1 ", "1 ", kNotAnInteger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectConversionError([&] { ParseIpv4Address(c.text); }, c);
  }
  EXPECT_EQ(ParseIpv4Address("+1.02.3.4"), A(1, 2, 3, 4));  // what the decimal conversion accepts
}

TEST(RangeEntryTest, WritesAndReadsEntries) {
  const struct {
    const char* name;
    AddressRange range;
    const char* entry;
  } cases[] = {
      {"short start gets filler to 15", {A(192, 168, 0, 1), A(192, 168, 0, 254)}, "192.168.0.1     - 192.168.0.254"},
      {"10.1.2.3 to 10.1.2.40", {A(10, 1, 2, 3), A(10, 1, 2, 40)}, "10.1.2.3        - 10.1.2.40"},
      {"15-character start has no filler", {A(192, 168, 100, 100), A(192, 168, 100, 200)},
       "192.168.100.100 - 192.168.100.200"},
      {"one-address range", {A(1, 2, 3, 4), A(1, 2, 3, 4)}, "1.2.3.4         - 1.2.3.4"},
      {"blank addresses", {Ipv4Address(), Ipv4Address()}, "0.0.0.0         - 0.0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RangeEntryText(c.range), c.entry);
    EXPECT_EQ(ParseRangeEntry(c.entry), c.range);
  }
  EXPECT_EQ(RangeEntryText({A(192, 168, 0, 1), A(192, 168, 0, 254)}).size(), 31u);
  EXPECT_EQ(RangeEntryText({A(192, 168, 100, 100), A(192, 168, 100, 200)}).size(), 33u);
}

TEST(RangeEntryTest, ReadsHandEditedEntries) {
  const struct {
    const char* name;
    const char* entry;
    AddressRange range;
  } cases[] = {
      // The end's first two octets are never read: they come from the start.
      {"end in another block", "10.0.0.1        - 11.5.0.9", {A(10, 0, 0, 1), A(10, 0, 0, 9)}},
      {"end's first octets not even numbers", "10.0.0.1        - x.y.0.9", {A(10, 0, 0, 1), A(10, 0, 0, 9)}},
      {"one space each side", "10.0.0.1 - 10.0.0.5", {A(10, 0, 0, 1), A(10, 0, 0, 5)}},
      {"end below start", "10.0.0.9        - 10.0.0.3", {A(10, 0, 0, 9), A(10, 0, 0, 3)}},
      // The end's length is counted from the first space; what lies before its third dot is
      // never read.
      {"extra blanks after the hyphen", "10.0.0.1 -   10.0.0.5", {A(10, 0, 0, 1), A(10, 0, 0, 5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseRangeEntry(c.entry), c.range);
  }
}

TEST(RangeEntryTest, RefusesTheFirstOctetThatCannotBeRead) {
  const BadText cases[] = {
      {"start octet above 255", "10.0.0.256      - 10.0.0.300", "256", kOutOfRange},
      {"end octet above 255", "10.0.0.1        - 10.0.0.300", "300", kOutOfRange},
      {"letters in the start", "10.0.x.1        - 10.0.0.5", "x", kNotAnInteger},
      {"letters in the end", "10.0.0.1        - 10.0.0.z", "z", kNotAnInteger},
      // With no space the start is empty.
      {"no separator", "10.0.0.1", "", kNotAnInteger},
      {"empty entry", "", "", kNotAnInteger},
      {"no spaces: the start is empty", "10.0.0.1-10.0.0.5", "", kNotAnInteger},
      {"leading blank: the start is empty", " 10.0.0.1 - 10.0.0.5", "", kNotAnInteger},
      {"end cut short by its third dot missing", "10.0.0.1        - 10.0.5", "", kNotAnInteger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectConversionError([&] { ParseRangeEntry(c.text); }, c);
  }
}

}  // namespace
}  // namespace vantrel
