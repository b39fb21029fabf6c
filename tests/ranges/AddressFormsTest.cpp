// Dotted text, entry values, comparison keys and range entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ranges/AddressText.h"
#include "ranges/RangeEntry.h"

namespace vantrel {
namespace {

TEST(GetOctetTest, PicksEachPartAndAnswers999ForOtherPartNumbers) {
  const struct {
    const char* text;
    int part;
    int expected;
  } cases[] = {
      {"172.16.5.9", 1, 172}, {"172.16.5.9", 2, 16},  {"172.16.5.9", 3, 5},  {"172.16.5.9", 4, 9},
      {"172.16.5.9", 0, 999}, {"172.16.5.9", 5, 999}, {"not an address", 0, 999}, {"0.0.0.0", 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " part " + std::to_string(c.part));
    EXPECT_EQ(GetOctet(c.text, c.part), c.expected);
  }
}

TEST(GetOctetTest, PartThatIsNoIntegerThrowsConversionErrorNamingIt) {
  const struct {
    const char* name;
    const char* text;
    int part;
    const char* offending;
  } cases[] = {
      {"letters", "172.16.x.9", 3, "x"},
      {"fifth octet runs into the fourth", "1.2.3.4.5", 4, "4.5"},
      {"three octets, part 4 is the whole text", "172.16.5", 4, "172.16.5"},
      {"three octets, part 3 is empty", "172.16.5", 3, ""},
      {"leading blank", " 1.2.3.4", 1, " 1"},
      {"empty text", "", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      GetOctet(c.text, c.part);
      ADD_FAILURE() << "no ConversionError";
    } catch (const ConversionError& error) {
      EXPECT_EQ(error.Text(), c.offending);
      EXPECT_NE(std::string(error.what()).find("'" + std::string(c.offending) + "'"), std::string::npos) << error.what();
    }
  }
}

TEST(StrToIntTest, AcceptsSignedDecimalOnly) {
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt("-1"), -1);
  EXPECT_EQ(StrToInt("+7"), 7);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  for (const char* bad : {"", "-", "1x", " 1", "0x10", "2147483648", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(StrToInt(bad), ConversionError);
  }
}

TEST(IPSortKeyTest, PadsEachOctetToThreeDigitsSoKeysSortNumerically) {
  EXPECT_EQ(IPSortKey("10.0.0.9"), "010000000009");
  EXPECT_EQ(IPSortKey("192.168.0.10"), "192168000010");
  EXPECT_LT(IPSortKey("10.0.0.9"), IPSortKey("10.0.0.10"));
  EXPECT_GT(std::string("10.0.0.9"), std::string("10.0.0.10"));  // plain text orders them the other way
}

TEST(FormatEntryValueTest, WritesTheFourOctetsAsDottedText) {
  const struct {
    std::uint32_t value;
    const char* text;
  } cases[] = {
      {0xC0A80001u, "192.168.0.1"}, {0u, "0.0.0.0"}, {0xFFFFFFFFu, "255.255.255.255"}, {0x0A000100u, "10.0.1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatEntryValue(c.value), c.text);
  }
}

TEST(RangeEntryTest, BuildsAndParsesEntries) {
  const struct {
    const char* name;
    const char* start;
    const char* end;
    const char* entry;
    int a, b, c, d, e3, e4;
  } cases[] = {
      {"short start gets filler to 15", "192.168.0.1", "192.168.0.254", "192.168.0.1     - 192.168.0.254", 192, 168, 0, 1,
       0, 254},
      {"10.1.2.3 to 10.1.2.40", "10.1.2.3", "10.1.2.40", "10.1.2.3        - 10.1.2.40", 10, 1, 2, 3, 2, 40},
      {"15-character start has no filler", "192.168.100.100", "192.168.100.200", "192.168.100.100 - 192.168.100.200",
       192, 168, 100, 100, 100, 200},
      {"one-address range", "1.2.3.4", "1.2.3.4", "1.2.3.4         - 1.2.3.4", 1, 2, 3, 4, 3, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string entry = BuildRangeEntry(c.start, c.end);
    EXPECT_EQ(entry, c.entry);
    const ParsedRange range = ParseRangeEntry(entry);
    EXPECT_EQ(range.startText, c.start);
    EXPECT_EQ(range.endText, c.end);
    EXPECT_EQ((std::vector<int>{range.a, range.b, range.c, range.d, range.e3, range.e4}),
              (std::vector<int>{c.a, c.b, c.c, c.d, c.e3, c.e4}));
  }
  EXPECT_EQ(BuildRangeEntry("192.168.0.1", "192.168.0.254").size(), 31u);
  EXPECT_EQ(BuildRangeEntry("192.168.100.100", "192.168.100.200").size(), 33u);
}

TEST(RangeEntryTest, MalformedEntryThrowsConversionError) {
  const struct {
    const char* name;
    const char* entry;
    ConversionError::Reason reason;
  } cases[] = {
      {"start octet above 255", "10.0.0.256      - 10.0.0.300", ConversionError::Reason::OctetOutOfRange},
      {"end octet above 255", "10.0.0.1        - 10.0.0.300", ConversionError::Reason::OctetOutOfRange},
      {"no separator", "10.0.0.1", ConversionError::Reason::NotAnInteger},
      {"empty entry", "", ConversionError::Reason::NotAnInteger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseRangeEntry(c.entry);
      ADD_FAILURE() << "no ConversionError";
    } catch (const ConversionError& error) {
      EXPECT_EQ(error.GetReason(), c.reason);
    }
  }
}

TEST(RangeAddressesTest, WalksFromStartToEndWithinTheBlock) {
  const struct {
    const char* name;
    const char* start;
    const char* end;
    std::size_t count;
    const char* first;
    const char* last;
  } cases[] = {
      {"crosses into the next third octet", "10.0.0.250", "10.0.1.3", 10, "10.0.0.250", "10.0.1.3"},
      {"end below start gives the start once", "10.0.0.9", "10.0.0.2", 1, "10.0.0.9", "10.0.0.9"},
      {"one address", "10.0.0.7", "10.0.0.7", 1, "10.0.0.7", "10.0.0.7"},
      {"whole block", "10.7.0.0", "10.7.255.255", 65536, "10.7.0.0", "10.7.255.255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint32_t> addresses = RangeAddresses(ParseRangeEntry(BuildRangeEntry(c.start, c.end)));
    ASSERT_EQ(addresses.size(), c.count);
    EXPECT_EQ(AddressText(addresses.front()), c.first);
    EXPECT_EQ(AddressText(addresses.back()), c.last);
    for (std::size_t i = 1; i < addresses.size(); ++i) ASSERT_EQ(addresses[i], addresses[i - 1] + 1);
  }
}

TEST(AddressTextTest, ConvertsBetweenDottedTextAndValue) {
  EXPECT_EQ(AddressText(0xC0A8000Au), "192.168.0.10");
  EXPECT_EQ(ParseAddress("192.168.0.10"), 0xC0A8000Au);
  EXPECT_EQ(ParseAddress("255.255.255.255"), 0xFFFFFFFFu);
  for (const char* bad : {"1.2.3", "1.2.3.256", "1.2.3.4.5", "1.2.3.-1", "a.b.c.d"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseAddress(bad), ConversionError);
  }
}

}  // namespace
}  // namespace vantrel
