// The bounds-checked reader that DNS, multicast DNS and NetBIOS messages are read with: reads
// that would pass the end fail, names follow compression pointers only backwards and never
// grow past 255 bytes, and a skipped name ends at its first pointer.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/names/DnsReader.h"

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test lays out message bytes by hand and checks both what a read returns and where Offset()
// stands afterwards. The first test moves a single reader along its bytes, so each expectation
// there depends on the reads before it. The two table tests place a fresh reader for each row and
// compare the offset only where the name is accepted, which leaves the position after a refusal
// open.
TEST(DnsReaderTest, FieldReadsStopAtTheEnd) {
  const Bytes bytes{0x12, 0x34, 0x56};
  DnsReader reader(bytes);
  EXPECT_EQ(reader.Word(), 0x1234);
  // One byte is left here. A refused read must not use it up, or the Byte() two lines on would not
  // find 0x56.
  EXPECT_FALSE(reader.Word());
  EXPECT_FALSE(reader.Bytes(2));
  EXPECT_EQ(reader.Byte(), 0x56);
  EXPECT_FALSE(reader.Byte());
  // Offset 3 of 3 is still a valid position, so an empty read succeeds there; offset 4 is not, and
  // even an empty read fails.
  EXPECT_TRUE(reader.Bytes(0));
  EXPECT_FALSE(reader.At(4).Bytes(0)) << "a reader placed past the end reads nothing";
  EXPECT_FALSE(DnsReader(Bytes(11)).Header());

  // The flags are 0x8403: the top bit marks a response, the four opcode bits after it are 0, and
  // the lowest four bits give response code 3.
  const Bytes header{0xAB, 0xCD, 0x84, 0x03, 0, 1, 0, 2, 0, 3, 0, 4};
  DnsReader headerReader(header);
  const auto read = headerReader.Header();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, 0xABCD);
  EXPECT_TRUE(read->IsResponse());
  EXPECT_EQ(read->Opcode(), 0);
  EXPECT_EQ(read->Rcode(), 3);
  EXPECT_EQ((std::vector<int>{read->questions, read->answers, read->authorities, read->additionals}),
            (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(headerReader.Offset(), kDnsHeaderSize);
}

TEST(DnsReaderTest, NamesFollowPointersBackwardsWithinTheMessage) {
  struct Row {
    std::string label;
    Bytes message;
    std::size_t at;
    std::optional<std::string> name;  // nullopt: refused
    std::size_t end = 0;              // where the reader is left
  };
  // "a.b" at 0; names after it point into it.
  const Bytes ab{1, 'a', 1, 'b', 0};
  // The prefix is 5 bytes long, so a tail starts at offset 5, and the pointers in the rows count
  // from there.
  const auto with = [&](Bytes tail) {
    Bytes message = ab;
    message.insert(message.end(), tail.begin(), tail.end());
    return message;
  };
  const auto labelsOf = [](std::vector<std::size_t> sizes) {
    Bytes name;
    for (const std::size_t size : sizes) {
      name.push_back(static_cast<std::uint8_t>(size));
      name.insert(name.end(), size, 'x');
    }
    name.push_back(0);
    return name;
  };
  // Four length bytes, 63 + 63 + 63 + 61 of text and the root byte make 255; one more letter makes
  // 256, which is refused.
  const Bytes longest = labelsOf({63, 63, 63, 61});  // 255 bytes in wire form, the root's included
  const Bytes tooLong = labelsOf({63, 63, 63, 62});
  // In "pointer_ends_in_place" the pointer lies at 7 and 8, so the reader is left at 9, not where
  // the name it points to ends. In "pointer_back_into_own_run" the pointer at 7 does go back, but
  // to 5, where this run of labels began; following it would loop.
  for (const auto& row : std::vector<Row>{
           {"plain", ab, 0, "a.b", 5},
           {"root", {0}, 0, "", 1},
           {"pointer_ends_in_place", with({1, 'c', 0xC0, 0}), 5, "c.a.b", 9},
           {"pointer_only", with({0xC0, 2}), 5, "b", 7},
           {"pointer_to_itself", with({0xC0, 5}), 5, std::nullopt},
           {"pointer_forward", with({0xC0, 7, 0}), 5, std::nullopt},
           {"pointer_back_into_own_run", with({1, 'c', 0xC0, 5}), 5, std::nullopt},
           {"pointer_cut", with({0xC0}), 5, std::nullopt},
           {"extended_label_type", {0x41, 'x', 0}, 0, std::nullopt},
           {"label_cut", {3, 'a', 'b'}, 0, std::nullopt},
           {"no_root", {1, 'a'}, 0, std::nullopt},
           {"past_the_end", ab, 5, std::nullopt},
           {"longest", longest, 0,
            std::string(63, 'x') + "." + std::string(63, 'x') + "." + std::string(63, 'x') + "." + std::string(61, 'x'),
            255},
           {"over_255_bytes", tooLong, 0, std::nullopt},
       }) {
    SCOPED_TRACE(row.label);
    DnsReader reader(row.message, row.at);
    EXPECT_EQ(reader.Name(), row.name);
    if (row.name) {
      EXPECT_EQ(reader.Offset(), row.end);
    }
  }
}

TEST(DnsReaderTest, SkippedNamesEndAtTheRootOrTheirFirstPointer) {
  struct Row {
    std::string label;
    Bytes message;
    bool skipped;
    std::size_t end = 0;
  };
  // The unfollowed pointer aims at offset 64 of a 5-byte message, yet the skip succeeds and ends
  // at 4, two bytes of label and two of pointer.
  for (const auto& row : std::vector<Row>{
           {"labels", {1, 'a', 2, 'b', 'c', 0, 9}, true, 6},
           {"pointer_not_followed", {1, 'a', 0xC0, 0x40, 9}, true, 4},
           {"pointer_cut", {1, 'a', 0xC0}, false},
           {"extended_label_type", {0x80, 0}, false},
           {"label_cut", {5, 'a'}, false},
           {"empty", {}, false},
       }) {
    SCOPED_TRACE(row.label);
    DnsReader reader(row.message);
    EXPECT_EQ(reader.SkipName(), row.skipped);
    if (row.skipped) {
      EXPECT_EQ(reader.Offset(), row.end);
    }
  }
}

}  // namespace
}  // namespace vantrel
