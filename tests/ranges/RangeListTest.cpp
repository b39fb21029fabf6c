// The range list against its contract, and what each item reads its text as.
#include <gtest/gtest.h>

#include "ranges/RangeList.h"
#include "tests/ranges/RangeListContract.h"

namespace vantrel::testing {
namespace {

struct PlainList {
  RangeList& List() { return list; }
  RangeList list;
};

// An item is read once, when it comes in: as a range, or as the reason it is none, with its text
// kept as given whichever it is.
TEST(RangeItem, IsReadWhenItComesInAndKeepsItsText) {
  const struct {
    const char* name;
    std::string text;
    std::optional<AddressRange> range;
    std::string problemText;  // the part that failed, when no range
  } cases[] = {
      {"entry", "10.0.0.1        - 10.0.0.9",
       AddressRange(Ipv4Address::FromOctets(10, 0, 0, 1), Ipv4Address::FromOctets(10, 0, 0, 9)), ""},
      {"hand-edited spacing", "10.0.0.1 - 10.0.0.9",
       AddressRange(Ipv4Address::FromOctets(10, 0, 0, 1), Ipv4Address::FromOctets(10, 0, 0, 9)), ""},
      {"bad octet", "10.0.x.1        - 10.0.0.5", std::nullopt, "x"},
      {"empty", "", std::nullopt, ""},
      {"not UTF-8", "10.0.0.1        - 10.0.\x83\x65.5", std::nullopt, "\x83\x65"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RangeItem item(c.text, true);
    EXPECT_EQ(item.Text(), c.text);
    EXPECT_TRUE(item.Checked());
    if (c.range) {
      ASSERT_NE(item.Range(), nullptr);
      EXPECT_EQ(*item.Range(), *c.range);
      EXPECT_EQ(item.Problem(), nullptr);
    } else {
      EXPECT_EQ(item.Range(), nullptr);
      ASSERT_NE(item.Problem(), nullptr);
      EXPECT_EQ(item.Problem()->Text(), c.problemText);
    }
  }
}

TEST(RangeItem, MadeFromARangeHoldsItsEntryText) {
  const AddressRange range(Ipv4Address::FromOctets(192, 168, 0, 1), Ipv4Address::FromOctets(192, 168, 0, 254));
  const RangeItem item(range);
  EXPECT_EQ(item.Text(), "192.168.0.1     - 192.168.0.254");
  ASSERT_NE(item.Range(), nullptr);
  EXPECT_EQ(*item.Range(), range);
  EXPECT_FALSE(item.Checked());
}

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Plain, RangeListContract, ::testing::Types<PlainList>);

}  // namespace vantrel::testing
