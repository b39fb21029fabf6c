// Dotted address text and range entries, read and written.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/AddressRange.h"
#include "base/Ipv4Address.h"
#include "ranges/AddressText.h"

namespace vantrel {
namespace {

// Checks the conversions between IPv4 addresses or ranges and their text, in both directions. Each
// test walks a table of named cases, and SCOPED_TRACE puts the case's name into any failure. The
// functions report bad text in three ways, and the tests follow them: the address, integer and
// list-entry parsers throw ConversionError, ParseRangeArgument returns a variant holding either a
// range or an error, and DecimalInRange returns an empty optional. The two tests of thrown errors
// share BadText and ExpectConversionError. No state passes from one test to another.
constexpr Ipv4Address A(int a, int b, int c, int d) { return Ipv4Address::FromOctets(a, b, c, d); }

TEST(ParseIpv4AddressTest, ReadsTheTextThatToStringWrites) {
  const struct {
    const char* name;
    const char* text;
    Ipv4Address address;
  } cases[] = {
      {"private", "192.168.0.1", A(192, 168, 0, 1)},          {"blank field", "0.0.0.0", Ipv4Address()},
      {"all ones", "255.255.255.255", A(255, 255, 255, 255)}, {"zero octets inside", "10.0.1.0", A(10, 0, 1, 0)},
      {"no leading zeros", "1.20.3.100", A(1, 20, 3, 100)},   {"test network", "198.18.0.5", A(198, 18, 0, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing and reading are checked on the same pair, so a change to one side that the other
    // does not follow fails here.
    EXPECT_EQ(c.address.ToString(), c.text);
    EXPECT_EQ(ParseIpv4Address(c.text), c.address);
  }
}

TEST(StrToIntTest, AcceptsSignedDecimalOnly) {
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt("-1"), -1);
  EXPECT_EQ(StrToInt("+7"), 7);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so the plain literal with a
  // minus sign would have a wider type.
  EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
  // Covers a sign without digits, blanks, trailing letters, a hex prefix, and values one past and
  // far past the int range, which must throw rather than wrap.
  for (const char* bad : {"", "-", "1x", " 1", "0x10", "2147483648", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(StrToInt(bad), ConversionError);
  }
}

// One text that must be refused, with the exact part the error has to name. The part can be
// shorter than the text or empty.
struct BadText {
  const char* name;
  const char* text;
  const char* offending;  // ConversionError::Text()
  ConversionError::Reason reason;
};

// Runs the call and checks the error it throws against the case. Only ConversionError is caught,
// so an exception of another type leaves this function and fails the test that called it.
void ExpectConversionError(const std::function<void()>& call, const BadText& c) {
  try {
    call();
    ADD_FAILURE() << "no ConversionError";
  } catch (const ConversionError& error) {
    EXPECT_EQ(error.Text(), c.offending);
    EXPECT_EQ(error.GetReason(), c.reason);
    // The message must quote the failed part in single quotes. For an empty part that means it has
    // to contain ''.
    EXPECT_NE(std::string(error.what()).find("'" + std::string(c.offending) + "'"), std::string::npos) << error.what();
  }
}

constexpr auto kNotAnInteger = ConversionError::Reason::NotAnInteger;
constexpr auto kOutOfRange = ConversionError::Reason::OctetOutOfRange;

TEST(ParseIpv4AddressTest, RefusesTheFirstPartThatIsNoOctet) {
  // Parts are judged from left to right, and the first bad one is reported: "300.x.1.1" names 300,
  // not x. Each of the first three parts must end at a dot, and one without a dot after it counts
  // as empty, so "172.16.5" fails on "" and not on "5". The fourth part is all the remaining text,
  // which is why "1.2.3.4.5" names "4.5". A part that is an integer but no octet, such as -1,
  // gives the range reason instead.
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
      {"15-character start has no filler",
       {A(192, 168, 100, 100), A(192, 168, 100, 200)},
       "192.168.100.100 - 192.168.100.200"},
      {"one-address range", {A(1, 2, 3, 4), A(1, 2, 3, 4)}, "1.2.3.4         - 1.2.3.4"},
      {"blank addresses", {Ipv4Address(), Ipv4Address()}, "0.0.0.0         - 0.0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RangeEntryText(c.range), c.entry);
    EXPECT_EQ(ParseRangeEntry(c.entry), c.range);
  }
  // The end gets no filler, so the length varies with it: 15 + 3 + 13 = 31 here and 15 + 3 + 15 =
  // 33 below.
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
  // The start is read before the end, so an entry with both 256 and 300 in it reports 256.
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

// The range forms of the command line, with spaces around their parts where the form allows.
TEST(RangeArgumentTest, ReadsEveryForm) {
  const struct {
    const char* name;
    const char* text;
    const char* start;
    const char* end;
    // Set for the block form only. It is optional because 0 is a real prefix length and could not
    // stand for "none given".
    std::optional<int> prefixLength;
  } cases[] = {
      {"entry_as_listed", "192.168.0.1     - 192.168.0.254", "192.168.0.1", "192.168.0.254", std::nullopt},
      {"pair", "192.168.0.1-192.168.1.3", "192.168.0.1", "192.168.1.3", std::nullopt},
      {"pair_with_spaces", "192.168.0.1 - 192.168.1.3", "192.168.0.1", "192.168.1.3", std::nullopt},
      {"last_octet_only", "192.168.0.1-254", "192.168.0.1", "192.168.0.254", std::nullopt},
      {"last_octet_with_spaces", " 192.168.0.1 - 7 ", "192.168.0.1", "192.168.0.7", std::nullopt},
      {"backwards_left_to_add", "10.0.0.5-4", "10.0.0.5", "10.0.0.4", std::nullopt},
      {"single", "10.0.0.9", "10.0.0.9", "10.0.0.9", std::nullopt},
      {"single_with_spaces", "  10.0.0.9 ", "10.0.0.9", "10.0.0.9", std::nullopt},
      {"cidr_24", "198.18.1.77/24", "198.18.1.0", "198.18.1.255", 24},
      {"cidr_16", "198.18.1.77/16", "198.18.0.0", "198.18.255.255", 16},
      {"cidr_32", "198.18.1.77/32", "198.18.1.77", "198.18.1.77", 32},
      {"cidr_with_spaces", "198.18.1.77 / 30", "198.18.1.76", "198.18.1.79", 30},
      {"cidr_15_left_to_add", "198.19.0.0/15", "198.18.0.0", "198.19.255.255", 15},
      {"cidr_0_everything", "1.2.3.4/0", "0.0.0.0", "255.255.255.255", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ParseRangeArgument(c.text);
    const auto* range = std::get_if<RangeArgument>(&parsed);
    // get_if gives null when the variant holds the error, so the test has to stop here before
    // range is dereferenced.
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->start.ToString(), c.start);
    EXPECT_EQ(range->end.ToString(), c.end);
    EXPECT_EQ(range->prefixLength, c.prefixLength);
  }
}

TEST(RangeArgumentTest, NamesWhyTextIsNoRange) {
  using Error = RangeArgumentError;
  // The text after the hyphen decides which error is given: without dots it counts as a last
  // octet, so "256" and "" are BadLastOctet, while "1.2.3" counts as an address and is
  // NotAnAddress. Signs are refused in both the last octet and the prefix, although StrToInt takes
  // them.
  const struct {
    const char* name;
    const char* text;
    Error error;
  } cases[] = {
      {"empty", "", Error::NotAnAddress},
      {"letters", "abc", Error::NotAnAddress},
      {"three_octets", "1.2.3", Error::NotAnAddress},
      {"octet_too_large", "1.2.3.256", Error::NotAnAddress},
      {"end_missing", "1.2.3.4-", Error::BadLastOctet},
      {"last_octet_too_large", "1.2.3.4-256", Error::BadLastOctet},
      {"last_octet_signed", "1.2.3.4-+5", Error::BadLastOctet},
      {"end_three_octets", "1.2.3.4-1.2.3", Error::NotAnAddress},
      {"start_bad", "1.2.x.4-1.2.3.5", Error::NotAnAddress},
      {"prefix_too_long", "1.2.3.4/33", Error::BadPrefix},
      {"prefix_not_a_number", "1.2.3.4/x", Error::BadPrefix},
      {"prefix_signed", "1.2.3.4/+8", Error::BadPrefix},
      {"prefix_negative", "1.2.3.4/-1", Error::BadPrefix},
      {"prefix_missing", "1.2.3.4/", Error::BadPrefix},
      {"block_of_bad_address", "1.2.3/24", Error::NotAnAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ParseRangeArgument(c.text);
    const auto* error = std::get_if<RangeArgumentError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, c.error);
  }
}

TEST(DecimalInRangeTest, ReadsWholeNumbersWithinBounds) {
  const struct {
    const char* name;
    const char* text;
    // Both bounds belong to the range: with 0 and 32, the texts "0" and "32" are accepted.
    int lowest, highest;
    std::optional<int> value;
  } cases[] = {
      {"inside", "24", 0, 32, 24},
      {"lowest", "0", 0, 32, 0},
      {"highest", "32", 0, 32, 32},
      {"leading_zeros", "007", 0, 255, 7},
      {"minus_zero", "-0", 0, 32, 0},
      {"below", "0", 1, 100, std::nullopt},
      {"above", "33", 0, 32, std::nullopt},
      {"plus_sign", "+5", 0, 32, std::nullopt},
      {"negative", "-1", 0, 32, std::nullopt},
      {"space", " 5", 0, 32, std::nullopt},
      {"trailing_letter", "5x", 0, 32, std::nullopt},
      {"empty", "", 0, 32, std::nullopt},
      {"beyond_int", "2147483648", 0, 2147483647, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Bad syntax and a value out of bounds give the same empty result. This is stricter than
    // StrToInt, which takes "+5", yet "-0" passes as 0. The text 2147483648 must come back empty
    // even when the upper bound is the largest int.
    EXPECT_EQ(DecimalInRange(c.text, c.lowest, c.highest), c.value);
  }
}

}  // namespace
}  // namespace vantrel
