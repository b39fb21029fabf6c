// Reading the answers of NetBIOS node status and multicast DNS: real answers captured from
// Samba's nmbd and avahi-daemon, and malformed or foreign ones, which must give no name.
#include <ares.h>
#include <arpa/nameser.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/names/DnsMessage.h"
#include "net/names/NameRace.h"
#include "net/names/NameServers.h"
#include "net/names/NameServiceError.h"
#include "net/names/NameText.h"
#include "net/names/NetBiosName.h"
#include "tests/net/names/NameResponders.h"
#include "tools/names/PtrAnswer.h"

namespace vantrel {
namespace {

using test_peers::Bytes;
using test_peers::NameEntry;
using test_peers::NodeStatusAnswer;

// Reads two hex digits per byte, so "1234" gives 0x12, 0x34. An odd digit at the end is dropped
// without notice. std::stoi throws when a pair does not start with a hex digit, but takes "1g" as
// 1, so a typing slip in a captured answer can pass unnoticed.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Overwrites two bytes in network order, high byte first, and never makes the message longer. at()
// throws when the offset lies outside, so a wrong offset in a case fails loudly instead of
// damaging memory.
void PutWord(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value >> 8);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value & 0xFF);
}

// Works on its own copy, so one complete message can be cut to several lengths. The size must not
// exceed the message: resize would then add zero bytes instead of cutting.
Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// ---- NetBIOS node status ----

// nmbd 4.17 (netbios name WINPC1, workgroup TESTGROUP) answering transaction 0x1234.
const Bytes kSambaAnswer = FromHex(
    "12348400000000010000000020434b41414141414141414141414141414141414141414141414141414141414100"
    "002100010000000000890557494e50433120202020202020202000040057494e5043312020202020202020200304"
    "0057494e5043312020202020202020202004005445535447524f55502020202020200084005445535447524f5550"
    "2020202020201e840000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000");
// Has to equal the first two bytes of the capture. The capture also shows how data length is made
// up: 0x0089 is 137, which is 1 count byte, 5 entries of 18 bytes and 46 bytes of statistics.
constexpr std::uint16_t kSambaId = 0x1234;

// These are bits of an entry's flag word and can be combined: the captured TESTGROUP entries carry
// 0x8400, which is group and active together.
constexpr std::uint16_t kActive = 0x0400;
constexpr std::uint16_t kGroup = 0x8000;
constexpr std::uint16_t kConflict = 0x0800;

// The group shares suffix 0x00 with the computer name, so the suffix alone cannot pick the right
// entry; the group bit has to be looked at too. The computer name is exactly 15 characters and
// fills its field without any padding.
const std::vector<NameEntry> kWindowsTable{
    {"DESKTOP-7Q2M4KD", 0x00, kActive},
    {"WORKGROUP", 0x00, kActive | kGroup},
    {"DESKTOP-7Q2M4KD", 0x20, kActive},
};

// One row of the table below. An empty expected name means that the answer must be refused or
// holds no usable name; the parser's result does not tell the two apart.
struct NodeStatusCase {
  std::string label;
  Bytes answer;
  std::uint16_t id;
  std::string expected;
};

// Nearly all rows use transaction id 7 and start from the same well-formed answer. A refused row
// damages one thing in it, so a failure points at the check that is missing.
std::vector<NodeStatusCase> NodeStatusCases() {
  const Bytes windows = NodeStatusAnswer(7, kWindowsTable);
  // Offsets in an answer built above: header 12, owner name 34, type, class, TTL, length.
  const std::size_t lengthAt = 12 + 34 + 2 + 2 + 4;
  // With the numbers filled in, the type is at 46, the class at 48, the TTL at 50, the data length
  // at 54 and the name count at 56. The first table entry therefore starts at 57.
  const std::size_t countAt = lengthAt + 2;
  // Changes the count but not the data length. The data of this answer is 1 + 3 * 18 + 46 = 101
  // bytes, so a claimed count of 40 would need 720 bytes for the entries alone.
  auto withCount = [&](std::uint8_t count) {
    Bytes b = windows;
    b.at(countAt) = count;
    return b;
  };
  auto withWord = [&](std::size_t offset, std::uint16_t value) {
    Bytes b = windows;
    PutWord(b, offset, value);
    return b;
  };
  // Swaps the 34-byte owner name for a two-byte pointer to offset 12. As this answer has no
  // question, offset 12 is the pointer itself. The row still expects the name, so a parser has to
  // step over the owner without following it.
  Bytes compressedOwner = windows;
  compressedOwner.erase(compressedOwner.begin() + 12, compressedOwner.begin() + 12 + 34);
  compressedOwner.insert(compressedOwner.begin() + 12, {0xC0, 0x0C});
  // 13 bytes leave the header and just the first half of the pointer, so reading its second byte
  // would run past the end.
  Bytes ownerPointerOutside = compressedOwner;
  ownerPointerOutside.resize(13);
  Bytes withQuestion = windows;
  // The count must go up together with the question inserted below. The row
  // question_count_without_question raises the count alone and must give no name.
  PutWord(withQuestion, 4, 1);
  const Bytes question = BuildNodeStatusQuery(7);
  // Copies what follows the 12-byte header of a query: 34 bytes of name, then type and class. The
  // record moves from offset 12 to 50, so a parser that relies on fixed offsets would fail this
  // row.
  withQuestion.insert(withQuestion.begin() + 12, question.begin() + 12, question.end());
  // Some rows settle finer points. REAL has no flags set and is still taken, so the active bit is
  // not required. The lone byte 0x81 makes its whole name unusable, where control characters are
  // merely left out. truncated_in_table ends at byte 80, after a complete first entry with a good
  // name, and must still give nothing: a cut answer is refused as a whole.
  return {
      {"samba_nmbd", kSambaAnswer, kSambaId, "WINPC1"},
      {"windows_table", windows, 7, "DESKTOP-7Q2M4KD"},
      {"question_repeated", withQuestion, 7, "DESKTOP-7Q2M4KD"},
      {"owner_name_compressed", compressedOwner, 7, "DESKTOP-7Q2M4KD"},
      {"unique_after_group", NodeStatusAnswer(7, {{"LAB", 0x00, kGroup}, {"PC-9", 0x00, kActive}}), 7, "PC-9"},
      {"group_names_only", NodeStatusAnswer(7, {{"WORKGROUP", 0x00, kGroup}, {"WORKGROUP", 0x1E, kGroup}}), 7, ""},
      {"no_workstation_suffix", NodeStatusAnswer(7, {{"PRINTSRV", 0x20, kActive}, {"PRINTSRV", 0x03, 0}}), 7, ""},
      {"name_in_conflict_skipped", NodeStatusAnswer(7, {{"DUP", 0x00, kConflict}, {"REAL", 0x00, 0}}), 7, "REAL"},
      {"empty_table", NodeStatusAnswer(7, {}), 7, ""},
      {"control_characters_dropped", NodeStatusAnswer(7, {{"PC\x07ONE\x1b", 0x00, 0}}), 7, "PCONE"},
      {"only_control_characters", NodeStatusAnswer(7, {{"\x01\x02\x03", 0x00, 0}}), 7, ""},
      {"padded_with_nuls", NodeStatusAnswer(7, {{std::string("KIOSK\0\0\0\0\0\0\0\0\0\0", 15), 0x00, 0}}), 7, "KIOSK"},
      {"cp932_name",
       NodeStatusAnswer(7, {{"\x8c\x6f\x97\x9d"
                             "PC",
                             0x00, 0}}),
       7, "経理PC"},
      {"invalid_cp932_name", NodeStatusAnswer(7, {{"PC\x81", 0x00, 0}}), 7, ""},
      {"other_transaction_id", windows, 8, ""},
      {"request_not_response", withWord(2, 0x0000), 7, ""},
      {"error_code", withWord(2, 0x8403), 7, ""},
      {"other_opcode", withWord(2, 0x8400 | (5 << 11)), 7, ""},
      {"no_answer_record", withWord(6, 0), 7, ""},
      {"question_count_without_question", withWord(4, 1), 7, ""},
      {"record_not_nbstat", withWord(12 + 34, 0x0020), 7, ""},
      {"record_class_not_internet", withWord(12 + 34 + 2, 0x0003), 7, ""},
      {"data_length_beyond_end", withWord(lengthAt, 0x0400), 7, ""},
      {"name_count_beyond_data", withCount(40), 7, ""},
      {"truncated_header", Cut(windows, 11), 7, ""},
      {"truncated_owner_name", Cut(windows, 30), 7, ""},
      {"truncated_in_table", Cut(windows, countAt + 1 + 18 + 5), 7, ""},
      {"owner_pointer_cut", ownerPointerOutside, 7, ""},
      {"empty_datagram", {}, 7, ""},
  };
}

TEST(NodeStatusAnswerTest, TakesTheUniqueWorkstationNameOrNothing) {
  for (const auto& row : NodeStatusCases()) {
    // Names the row in any failure message. EXPECT rather than ASSERT lets the remaining rows run
    // after one fails.
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ParseNodeStatusAnswer(row.answer, row.id), row.expected);
  }
}

// In the encoded name each byte becomes two letters, one per half, counted from 'A'. The "*" is
// 0x2A, so 2 gives C and 10 gives K (0x43, 0x4b below), and each of the 15 NULs gives "AA". That
// makes the 32 letters announced by the length byte 0x20.
TEST(NodeStatusQueryTest, AsksForTheWildcardNameTable) {
  // As nmblookup -A sends it: id, no flags, one question for "*" padded with NULs, NBSTAT, IN.
  const Bytes expected =
      FromHex("abcd0000000100000000000020434b4141414141414141414141414141414141414141414141414141414141410000210001");
  EXPECT_EQ(BuildNodeStatusQuery(0xABCD), expected);
}

// ---- Multicast DNS ----

const Ipv4Address kMacAddress = Ipv4Address::FromOctets(198, 18, 5, 20);
// avahi-daemon 0.8 (host-name macbook) answering a legacy unicast query 0x4242 for 198.18.5.20.
const Bytes kAvahiAnswer = FromHex(
    "42428400000100010000000002323001350231380331393807696e2d61646472046172706100000c0001c00c000c"
    "00010000000a000f076d6163626f6f6b056c6f63616c00");
constexpr std::uint16_t kAvahiId = 0x4242;

// The address is the one that was asked about, not one read from the answer. The parser has to
// compare it with the question that the answer repeats.
struct PtrCase {
  std::string label;
  Bytes answer;
  std::uint16_t id;
  Ipv4Address address;
  std::string expected;
};

// A response to `query` with one record of the given type whose owner points at the question's
// name and whose data is `data` as given.
Bytes WithRecord(const Bytes& query, const Bytes& data, std::uint16_t type = T_PTR) {
  // Starting from the query keeps its id and question, so the result matches that query and a row
  // can fail only through the record added here.
  Bytes answer = query;
  PutWord(answer, 2, 0x8400);
  PutWord(answer, 6, 1);
  // In order: owner pointer to offset 12, type, class IN, a TTL of 60 seconds and the data length.
  // Type and length are zero here and filled in next.
  answer.insert(answer.end(), {0xC0, 0x0C, 0, 0, 0, 1, 0, 0, 0, 60, 0, 0});
  // Both offsets count back from the end of the 12 fixed bytes: the type starts 10 before the end,
  // the length 2 before it. The data may therefore be appended only after these two writes.
  PutWord(answer, answer.size() - 10, type);
  PutWord(answer, answer.size() - 2, static_cast<std::uint16_t>(data.size()));
  answer.insert(answer.end(), data.begin(), data.end());
  return answer;
}

// A name in wire form: length-prefixed labels, then what ends it (the root's 0, or a pointer).
Bytes Labels(const std::vector<std::string>& labels, Bytes end = {0}) {
  Bytes bytes;
  for (const auto& label : labels) {
    // The length is not checked. Labels here must stay within 63 bytes, because the two top bits
    // of this byte would otherwise turn it into a pointer or another label type.
    bytes.push_back(static_cast<std::uint8_t>(label.size()));
    bytes.insert(bytes.end(), label.begin(), label.end());
  }
  bytes.insert(bytes.end(), end.begin(), end.end());
  return bytes;
}

std::vector<PtrCase> PtrCases() {
  const Ipv4Address host = Ipv4Address::FromOctets(192, 168, 1, 30);
  const Bytes query = BuildPtrQuery(99, host);
  const Bytes named = BuildPtrAnswer(query, "printer.local");
  const std::size_t recordAt = query.size();  // the answer record follows the question
  auto withWord = [&](std::size_t offset, std::uint16_t value) {
    Bytes b = named;
    PutWord(b, offset, value);
    return b;
  };
  // The one record present is good, yet the row expects no name: the claimed second record cannot
  // be read, and that spoils the whole answer.
  Bytes twoAnswersClaimed = withWord(6, 2);
  // Carries the same id as the other rows, so only comparing the question's address can reject it.
  Bytes otherQuestion = BuildPtrAnswer(BuildPtrQuery(99, Ipv4Address::FromOctets(192, 168, 1, 31)), "printer.local");
  Bytes ownerElsewhere = named;  // the record's owner points at "arpa" instead of the question name
  // The low byte of the pointer. In wire form a label's length byte stands where the dot before it
  // would stand in the text, shifted by one, so the text length can be used: 12 + 25 - 4 = 33, the
  // length byte of "arpa".
  ownerElsewhere.at(recordAt + 1) = static_cast<std::uint8_t>(12 + ReverseName(host).size() - 4);
  Bytes pointerLoop = named;  // the record's owner points at itself
  pointerLoop.at(recordAt + 1) = static_cast<std::uint8_t>(recordAt);
  // Class IN with its top bit set, which multicast DNS uses as the cache-flush mark. The class
  // must match exactly, so this record gives no name.
  Bytes cacheFlush = withWord(recordAt + 2 + 2, 0x8001);
  // Offsets into the question's name "30.1.168.192.in-addr.arpa": "in-addr" starts at 12 + 13.
  const auto inAddr = static_cast<std::uint8_t>(12 + 13);
  // 43 + 12 = 55. It fits the low byte of a pointer, which is why the rows can write pointers as
  // 0xC0 and one more byte.
  const auto recordData = static_cast<std::uint8_t>(recordAt + 12);  // where WithRecord's data starts
  Bytes otherRecordFirst = WithRecord(query, Labels({"text"}), 16);  // a TXT record, then the PTR
  PutWord(otherRecordFirst, 6, 2);
  const Bytes ptrRecord = WithRecord(query, Labels({"second", "local"}));
  // Takes the record alone, without the header and question before it. Its owner pointer to offset
  // 12 stays valid because the message it is added to starts with the same question.
  otherRecordFirst.insert(otherRecordFirst.end(), ptrRecord.begin() + static_cast<std::ptrdiff_t>(recordAt),
                          ptrRecord.end());
  // The longest label allowed. Three of them with a 61-byte one take 3 * 64 + 62 + 1 = 255 bytes
  // in wire form, exactly the limit for a name; a 62-byte last label makes 256 and must be
  // refused.
  const std::string label63(63, 'a');
  // In pointer_back_into_own_labels the data starts at 55: "a" at 55, "b" at 57, and at 59 a
  // pointer to 57. That points backwards and yet leads round to itself again, so checking the
  // direction against the pointer's own position is not enough. The data must also end exactly
  // where the name ends: a missing root byte and a surplus byte are both refused.
  return {
      {"avahi_daemon", kAvahiAnswer, kAvahiId, kMacAddress, "macbook.local"},
      {"named", named, 99, host, "printer.local"},
      {"trailing_dot_dropped", BuildPtrAnswer(query, "printer.local."), 99, host, "printer.local"},
      {"upper_case_question", BuildPtrAnswer(BuildPtrQuery(99, host), "NAS.local"), 99, host, "NAS.local"},
      {"no_such_name", BuildPtrAnswer(query, ""), 99, host, ""},
      {"other_transaction_id", named, 98, host, ""},
      {"answer_for_other_address", named, 99, Ipv4Address::FromOctets(192, 168, 1, 31), ""},
      {"question_for_other_address", otherQuestion, 99, host, ""},
      {"query_not_response", withWord(2, 0x0000), 99, host, ""},
      {"error_code", withWord(2, 0x8402), 99, host, ""},
      {"no_question", withWord(4, 0), 99, host, ""},
      {"two_questions_claimed", withWord(4, 2), 99, host, ""},
      {"no_answer_record", withWord(6, 0), 99, host, ""},
      {"two_answers_claimed_one_sent", twoAnswersClaimed, 99, host, ""},
      {"record_owner_other_name", ownerElsewhere, 99, host, ""},
      {"record_owner_pointer_loop", pointerLoop, 99, host, ""},
      {"cache_flush_class", cacheFlush, 99, host, ""},
      // Names as written, less what could hide or disguise them.
      {"control_characters_removed", BuildPtrAnswer(query, "prin\x01ter\x7f.local"), 99, host, "printer.local"},
      {"space_removed", BuildPtrAnswer(query, "my printer.local"), 99, host, "myprinter.local"},
      {"non_ascii_name", BuildPtrAnswer(query, "d\xc3\xa9pot.local"), 99, host, "d\xc3\xa9pot.local"},
      {"utf8_name", BuildPtrAnswer(query, "caf\xc3\xa9-pc.local"), 99, host, "caf\xc3\xa9-pc.local"},
      {"japanese_name", BuildPtrAnswer(query, "日本語-pc.local"), 99, host, "日本語-pc.local"},
      {"bidi_override_removed",
       BuildPtrAnswer(query,
                      "\xe2\x80\xae"
                      "exe.pc.local"),
       99, host, "exe.pc.local"},
      {"zero_width_removed",
       BuildPtrAnswer(query,
                      "pc\xe2\x80\x8b"
                      "1.local"),
       99, host, "pc1.local"},
      {"invalid_utf8_dropped", BuildPtrAnswer(query, "pc\xff\xc3-1.local"), 99, host, "pc-1.local"},
      {"only_hidden_characters", BuildPtrAnswer(query, "\xe2\x80\x8e"), 99, host, ""},
      // Compression pointers: only backwards, and never into a loop.
      {"name_ends_in_question_name", WithRecord(query, Labels({"pc"}, {0xC0, inAddr})), 99, host, "pc.in-addr.arpa"},
      {"pointer_to_itself", WithRecord(query, {0xC0, recordData}), 99, host, ""},
      {"pointer_forward", WithRecord(query, Labels({"pc"}, {0xC0, static_cast<std::uint8_t>(recordData + 8)})), 99,
       host, ""},
      {"pointer_back_into_own_labels",
       WithRecord(query, Labels({"a", "b"}, {0xC0, static_cast<std::uint8_t>(recordData + 2)})), 99, host, ""},
      {"pointer_cut", WithRecord(query, {0xC0}), 99, host, ""},
      {"extended_label_type", WithRecord(query, {0x41, 'x', 0}), 99, host, ""},
      {"name_longer_than_data", WithRecord(query, Labels({"pc"}, {})), 99, host, ""},
      {"data_longer_than_name", WithRecord(query, Labels({"pc"}, {0, 0})), 99, host, ""},
      {"longest_name", WithRecord(query, Labels({label63, label63, label63, std::string(61, 'b')})), 99, host,
       label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b')},
      {"name_over_255_bytes", WithRecord(query, Labels({label63, label63, label63, std::string(62, 'b')})), 99, host,
       ""},
      {"root_name", WithRecord(query, {0}), 99, host, ""},
      {"ptr_after_another_record", otherRecordFirst, 99, host, "second.local"},
      {"truncated_header", Cut(named, 8), 99, host, ""},
      {"truncated_question", Cut(named, 20), 99, host, ""},
      {"truncated_record", Cut(named, recordAt + 6), 99, host, ""},
      {"truncated_name_data", Cut(named, named.size() - 3), 99, host, ""},
      {"empty_datagram", {}, 99, host, ""},
  };
}

TEST(PtrAnswerTest, TakesTheNameOfTheAnswerToOurQuestionOnly) {
  for (const auto& row : PtrCases()) {
    SCOPED_TRACE(row.label);
    // The id and the address are handed in from outside the message, so an answer that is correct
    // in itself still gives nothing when it belongs to another query.
    EXPECT_EQ(ParsePtrAnswer(row.answer, row.id, row.address), row.expected);
  }
}

TEST(PtrQueryTest, IsALegacyUnicastQueryForTheReverseName) {
  const Bytes query = BuildPtrQuery(0x4242, kMacAddress);
  // The question that avahi answered above: id, no flags (recursion not desired), one PTR
  // question of class IN, no other records.
  Bytes expected = Cut(kAvahiAnswer, query.size());
  // The capture repeats the question, so its first 42 bytes differ from the query in just two
  // words: the flags (0x8400) and the answer count (1). Clearing both must give the query byte for
  // byte.
  PutWord(expected, 2, 0);
  PutWord(expected, 6, 0);
  EXPECT_EQ(query, expected);
  const auto question = ParsePtrQuery(query);
  // ASSERT ends the test here, since reading an empty optional in the lines below would be
  // undefined.
  ASSERT_TRUE(question);
  EXPECT_EQ(question->id, 0x4242);
  EXPECT_EQ(question->address, kMacAddress);
}

// Builds the query with c-ares directly, because BuildPtrQuery takes an address and so cannot pose
// a malformed reverse name or another type. The id is 5, recursion is desired, and the last 0
// leaves out the EDNS record.
Bytes QueryFor(const char* name, int type = T_PTR) {
  unsigned char* raw = nullptr;
  int length = 0;
  // EXPECT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(ares_create_query(name, C_IN, type, 5, 1, &raw, &length, 0), ARES_SUCCESS);
  Bytes query(raw, raw + length);
  // The buffer belongs to c-ares and must be released with its own function, after the bytes have
  // been copied.
  ares_free_string(raw);
  return query;
}

TEST(PtrQueryTest, NameServersRefuseWhatIsNotAnIpv4ReverseQuestion) {
  struct Row {
    std::string label;
    Bytes query;
  };
  // The octet rows sit on either side of what is accepted: exactly four labels before
  // in-addr.arpa, each a decimal number up to 255. The response row holds a proper reverse
  // question and is refused for being a response.
  for (const auto& row : std::vector<Row>{
           {"forward_name", QueryFor("example.test")},
           {"not_ptr", QueryFor("20.5.18.198.in-addr.arpa", T_A)},
           {"three_octets", QueryFor("5.18.198.in-addr.arpa")},
           {"five_octets", QueryFor("1.20.5.18.198.in-addr.arpa")},
           {"octet_too_large", QueryFor("256.5.18.198.in-addr.arpa")},
           {"octet_not_decimal", QueryFor("2x.5.18.198.in-addr.arpa")},
           {"ipv6_reverse", QueryFor("1.0.ip6.arpa")},
           {"a_response", BuildPtrAnswer(BuildPtrQuery(1, kMacAddress), "x.local")},
           {"truncated", Cut(BuildPtrQuery(1, kMacAddress), 20)},
       }) {
    SCOPED_TRACE(row.label);
    EXPECT_FALSE(ParsePtrQuery(row.query).has_value());
  }
  // DNS names compare without regard to case, so a question in capitals must be read as the same
  // address.
  const auto question = ParsePtrQuery(QueryFor("20.5.18.198.IN-ADDR.ARPA"));
  ASSERT_TRUE(question);
  EXPECT_EQ(question->address, kMacAddress);
}

TEST(ReverseNameTest, ListsTheOctetsBackwards) {
  EXPECT_EQ(ReverseName(Ipv4Address::FromOctets(192, 168, 0, 10)), "10.0.168.192.in-addr.arpa");
}

// ---- Names made safe to show ----

TEST(NameTextTest, KeepsTheNameAsWrittenLessWhatHidesOrDisguisesIt) {
  struct Row {
    std::string label;
    std::string raw;
    std::string expected;
  };
  // Literals are split after an escape where the next character is a hex digit: "\x7Fb" would be
  // read as one escape. The row with a NUL inside gives its length, 9, because the text would
  // otherwise end at the NUL. The rows also fix the edges: C2 9F is the last C1 control and goes,
  // C2 A0 is the first character after them and stays. A broken sequence is dropped without taking
  // the valid character after it, as "z" shows.
  for (const auto& row : std::vector<Row>{
           {"ascii", "host-1", "host-1"},
           {"accented", "caf\xC3\xA9-pc", "caf\xC3\xA9-pc"},
           {"japanese", "日本語-pc", "日本語-pc"},
           {"four_byte_character", "pc\xF0\x9F\x98\x80", "pc\xF0\x9F\x98\x80"},
           {"c0_controls", std::string("a\0b\tc\r\nd\x1b", 9), "abcd"},
           {"del",
            "a\x7F"
            "b",
            "ab"},
           {"c1_controls",
            "a\xC2\x85"
            "b\xC2\x9F",
            "ab"},
           {"first_after_c1", "\xC2\xA0x", "\xC2\xA0x"},
           {"bidi_embeddings_and_overrides",
            "\xE2\x80\xAA"
            "a\xE2\x80\xAB"
            "b\xE2\x80\xAC"
            "c\xE2\x80\xAD"
            "d\xE2\x80\xAE",
            "abcd"},
           {"bidi_isolates",
            "\xE2\x81\xA6"
            "a\xE2\x81\xA7"
            "b\xE2\x81\xA8"
            "c\xE2\x81\xA9",
            "abc"},
           {"bidi_marks",
            "\xE2\x80\x8E"
            "a\xE2\x80\x8F"
            "b\xD8\x9C",
            "ab"},
           {"zero_width",
            "a\xE2\x80\x8B"
            "b\xE2\x80\x8C"
            "c\xE2\x80\x8D"
            "d\xE2\x81\xA0"
            "e\xEF\xBB\xBF",
            "abcde"},
           {"soft_hyphen",
            "ex\xC2\xAD"
            "e",
            "exe"},
           {"stray_continuation_bytes",
            "a\x80\xBF"
            "b",
            "ab"},
           {"byte_that_never_starts_utf8", "\xFF\xFEpc", "pc"},
           {"sequence_cut_short", "a\xE6\x97", "a"},
           {"sequence_cut_by_ascii", "\xE6\x97z", "z"},
           {"overlong_slash", "\xC0\xAF", ""},
           {"overlong_three_bytes", "\xE0\x80\xAF", ""},
           {"surrogate_half",
            "\xED\xA0\x80"
            "x",
            "x"},
           {"beyond_u10ffff",
            "\xF4\x90\x80\x80"
            "x",
            "x"},
       }) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(SafeNameText(row.raw), row.expected);
  }
}

TEST(NameTextTest, KeepsPrintableCharactersOnly) {
  // The same raw bytes go through both functions, so a row shows where the two differ.
  struct Row {
    std::string label;
    std::string raw;
    std::string dns;
    std::string netBios;
  };
  // For DNS, spaces go everywhere and dots go at the end, so "host.. ." becomes "host". For
  // NetBIOS only trailing spaces count as padding: "MY PC" keeps its space, and "host.. ." stays
  // whole because it ends in a dot. The bytes B1 B2 are two katakana in CP932 but stray
  // continuation bytes in UTF-8.
  for (const auto& row : std::vector<Row>{
           {"plain", "host-1", "host-1", "host-1"},
           {"trailing_dot", "host.local.", "host.local", "host.local."},
           {"trailing_dots_and_space", "host.. .", "host", "host.. ."},
           {"controls", "ho\x01st\x7f", "host", "host"},
           {"padding", "PC1            ", "PC1", "PC1"},
           {"inner_space", "MY PC", "MYPC", "MY PC"},
           {"bytes_above_ascii", "\xb1\xb2PC", "PC", "ｱｲPC"},
           // NetBIOS bytes are CP932: UTF-8 bytes read so are other characters, as Windows shows them.
           {"utf8_name", "caf\xC3\xA9-pc.", "caf\xC3\xA9-pc", "cafﾃｩ-pc."},
           {"bidi_override", "\xE2\x80\xAEpc", "pc", "窶ｮpc"},
       }) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(DnsNameText(row.raw), row.dns);
    EXPECT_EQ(NetBiosNameText(row.raw), row.netBios);
  }
}

// ---- The decision between sources ----

TEST(NameRaceTest, TakesTheFirstRankedNameOnceEverySourceAboveHasSettled) {
  using S = NameSource;
  // One source reporting its result. An empty name means that the source has finished without
  // finding one, which is different from not having reported yet.
  struct Step {
    S source;
    std::string name;
  };
  struct Row {
    std::string label;
    std::vector<Step> steps;
    // No value means that the race is still open; an empty string means that it is over and nobody
    // had a name.
    std::optional<std::string> expected;
  };
  // The ranking is Dns, NetBios, MulticastDns, whatever the order of arrival. With NetBios "PC"
  // settled first, the race stays open until Dns settles: an empty Dns result gives "PC", while
  // "a.lan" wins. A source's first result stands, so "late.lan" after an empty Dns result changes
  // nothing.
  for (const auto& row : std::vector<Row>{
           {"nothing_settled", {}, std::nullopt},
           {"dns_name_decides_at_once", {{S::Dns, "a.lan"}}, "a.lan"},
           {"netbios_waits_for_dns", {{S::NetBios, "PC"}, {S::MulticastDns, "pc.local"}}, std::nullopt},
           {"netbios_after_dns_none", {{S::NetBios, "PC"}, {S::Dns, ""}}, "PC"},
           {"mdns_waits_for_netbios", {{S::Dns, ""}, {S::MulticastDns, "pc.local"}}, std::nullopt},
           {"mdns_after_both_none", {{S::MulticastDns, "pc.local"}, {S::Dns, ""}, {S::NetBios, ""}}, "pc.local"},
           {"late_dns_name_loses_after_deadline", {{S::Dns, ""}, {S::Dns, "late.lan"}, {S::NetBios, "PC"}}, "PC"},
           {"all_none", {{S::Dns, ""}, {S::NetBios, ""}, {S::MulticastDns, ""}}, ""},
           {"netbios_outranks_an_earlier_mdns_name",
            {{S::MulticastDns, "pc.local"}, {S::NetBios, "PC"}, {S::Dns, ""}},
            "PC"},
           {"later_mdns_name_keeps_netbios", {{S::NetBios, "PC"}, {S::MulticastDns, "pc.local"}, {S::Dns, ""}}, "PC"},
           {"dns_name_outranks_both_settled_before",
            {{S::NetBios, "PC"}, {S::MulticastDns, "pc.local"}, {S::Dns, "a.lan"}},
            "a.lan"},
       }) {
    SCOPED_TRACE(row.label);
    // A new race for each row, since settled results stay in it.
    NameRace race;
    for (const auto& step : row.steps) race.Settle(step.source, step.name);
    EXPECT_EQ(race.Decision(), row.expected);
  }
}

TEST(NameServersTest, TakesTheIpv4ServersOfAListInOrderWithTheirPorts) {
  // The IPv6 entry is passed over without an error, and the entry without a port gets kDnsPort.
  // Text that is no address at all throws instead of being skipped, as the last check shows.
  EXPECT_EQ(ReadNameServers("198.18.0.53:5300,[::1]:53,198.18.0.54"),
            (std::vector<NameServer>{{Ipv4Address::FromOctets(198, 18, 0, 53), 5300},
                                     {Ipv4Address::FromOctets(198, 18, 0, 54), kDnsPort}}));
  EXPECT_THROW(ReadNameServers("not-an-address"), NameServiceError);
}

// A response is matched to its query by the question it repeats, and what it says is read apart
// from whether it names anything.
TEST(PtrResponseTest, TellsAServerFailureFromNoNameAndIgnoresOtherQuestions) {
  const Ipv4Address host = Ipv4Address::FromOctets(198, 18, 0, 9);
  const Bytes query = BuildPtrQuery(7, host, Recursion::Desired);
  Bytes failure = BuildPtrAnswer(query, "");
  // The low four bits of byte 3 hold the response code, and 2 means server failure. The mask keeps
  // the upper four bits of that byte as they were.
  failure[3] = static_cast<std::uint8_t>((failure[3] & 0xF0) | 2);
  const auto named = ReadPtrResponse(BuildPtrAnswer(query, "pc.test"), 7, host);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "pc.test");
  EXPECT_FALSE(named->serverFailed);
  const auto noName = ReadPtrResponse(BuildPtrAnswer(query, ""), 7, host);
  // The result must be present although the name is empty. A caller can then tell "answered, no
  // name" from "not the answer to this query", which is an empty optional.
  ASSERT_TRUE(noName);
  EXPECT_FALSE(noName->serverFailed);
  EXPECT_EQ(noName->name, "");
  const auto failed = ReadPtrResponse(failure, 7, host);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->serverFailed);
  // Three ways not to belong to the query: another id, another address in the question, and a
  // message that is itself a query.
  EXPECT_FALSE(ReadPtrResponse(BuildPtrAnswer(query, "pc.test"), 8, host));
  EXPECT_FALSE(ReadPtrResponse(BuildPtrAnswer(query, "pc.test"), 7, Ipv4Address::FromOctets(198, 18, 0, 10)));
  EXPECT_FALSE(ReadPtrResponse(query, 7, host));
  // Reads id and address from the message alone, with nothing to compare them to. It has to work
  // on a failure as well, so that a failed response can still be matched to its query.
  const auto question = ParsePtrResponseQuestion(failure);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->id, 7);
  EXPECT_EQ(question->address, host);
  EXPECT_FALSE(ParsePtrResponseQuestion(query));
}

}  // namespace
}  // namespace vantrel
