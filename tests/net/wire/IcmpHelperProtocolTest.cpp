// The helper's protocol: what the helper accepts from a caller (everything else ends it), what
// the caller accepts from the helper, and that writing and reading agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/wire/IcmpHelperProtocol.h"

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// As a 32-bit value this is 0xC6120107; the tables use 0xC6120102 for a second address in the same
// /24.
constexpr Ipv4Address kHost = Ipv4Address::FromOctets(198, 18, 1, 7);

constexpr MacAddress kMac{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};

// One record; `mac` in bytes 8-13, `tail` in byte 15.
Bytes Record(std::uint8_t kind, std::uint8_t attempt, std::uint32_t address, std::uint8_t byte2 = 0,
             std::uint8_t byte3 = 0, const MacAddress& mac = {}, std::uint8_t tail = 0) {
  Bytes record{kind,
               attempt,
               byte2,
               byte3,
               static_cast<std::uint8_t>(address >> 24),
               static_cast<std::uint8_t>(address >> 16),
               static_cast<std::uint8_t>(address >> 8),
               static_cast<std::uint8_t>(address)};
  record.insert(record.end(), mac.begin(), mac.end());
  // Byte 14 is zero in every record made here; with it and the tail the record comes to 16 bytes.
  record.push_back(0);
  record.push_back(tail);
  return record;
}

Bytes Repeat(const Bytes& record, std::size_t times) {
  Bytes message;
  for (std::size_t i = 0; i < times; ++i) message.insert(message.end(), record.begin(), record.end());
  return message;
}

Bytes Join(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Leads most of the error cases below. A good record followed by a bad one must yield nullopt and
// not the good one alone: a message is taken whole or not at all.
const Bytes kEcho = Record(1, 0, kHost.Value());

struct RequestCase {
  std::string name;
  Bytes message;
  std::optional<std::vector<HelperRequest>> expected;  // nullopt: malformed, the helper exits
};

class HelperRequests : public testing::TestWithParam<RequestCase> {};

// The whole optional is compared, so the number of requests and their order count as well as their
// fields.
TEST_P(HelperRequests, OnlyWellFormedMessagesAreRead) {
  EXPECT_EQ(ReadHelperRequests(GetParam().message), GetParam().expected);
}

// Limits are tested from both sides. Attempt 20 is read while kHelperMostAttempts itself is
// refused, so valid attempts run from 0 to one below that constant; an ARP request takes only
// attempt 0. A message may hold exactly kMostRecordsPerMessage records but not one more, and its
// length must be a multiple of the record size: 15 bytes and 16 + 3 = 19 bytes both fail. Bytes
// with no meaning in a request, the MAC included, must be zero.
INSTANTIATE_TEST_SUITE_P(
    Table, HelperRequests,
    testing::Values(
        RequestCase{"echo", kEcho, std::vector<HelperRequest>{{HelperRequestKind::Echo, kHost, 0}}},
        RequestCase{"last_retry", Record(1, 20, kHost.Value()),
                    std::vector<HelperRequest>{{HelperRequestKind::Echo, kHost, 20}}},
        RequestCase{"arp", Record(2, 0, kHost.Value()), std::vector<HelperRequest>{{HelperRequestKind::Arp, kHost, 0}}},
        // Refused later as events, not malformed: the helper says it will not probe them.
        RequestCase{"multicast_is_read", Record(1, 0, 0xE0000001),
                    std::vector<HelperRequest>{{HelperRequestKind::Echo, Ipv4Address(0xE0000001), 0}}},
        RequestCase{"mixed", Join(kEcho, Record(2, 0, 0xC6120102)),
                    std::vector<HelperRequest>{{HelperRequestKind::Echo, kHost, 0},
                                               {HelperRequestKind::Arp, Ipv4Address(0xC6120102), 0}}},
        RequestCase{"most_records", Repeat(kEcho, kMostRecordsPerMessage),
                    std::vector<HelperRequest>(kMostRecordsPerMessage, {HelperRequestKind::Echo, kHost, 0})},
        RequestCase{"error_empty", {}, std::nullopt},
        RequestCase{"error_short_record", Bytes(kEcho.begin(), kEcho.end() - 1), std::nullopt},
        RequestCase{"error_ragged", Join(kEcho, Bytes(3, 0)), std::nullopt},
        RequestCase{"error_too_many_records", Repeat(kEcho, kMostRecordsPerMessage + 1), std::nullopt},
        RequestCase{"error_kind_zero", Join(kEcho, Record(0, 0, kHost.Value())), std::nullopt},
        RequestCase{"error_kind_unknown", Join(kEcho, Record(3, 0, kHost.Value())), std::nullopt},
        RequestCase{"error_event_kind", Join(kEcho, Record(0x80, 0, 0)), std::nullopt},
        RequestCase{"error_byte2", Join(kEcho, Record(1, 0, kHost.Value(), 1, 0)), std::nullopt},
        RequestCase{"error_byte3", Join(kEcho, Record(1, 0, kHost.Value(), 0, 0x80)), std::nullopt},
        RequestCase{"error_mac_in_request", Join(kEcho, Record(2, 0, kHost.Value(), 0, 0, kMac)), std::nullopt},
        RequestCase{"error_last_byte", Join(kEcho, Record(1, 0, kHost.Value(), 0, 0, {}, 1)), std::nullopt},
        RequestCase{"error_first_version_record", Bytes(kEcho.begin(), kEcho.begin() + 8), std::nullopt},
        RequestCase{"error_attempt_21", Join(kEcho, Record(1, kHelperMostAttempts, kHost.Value())), std::nullopt},
        RequestCase{"error_attempt_255", Record(1, 255, kHost.Value()), std::nullopt},
        RequestCase{"error_arp_attempt", Record(2, 1, kHost.Value()), std::nullopt}),
    [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

struct EventCase {
  std::string name;
  Bytes message;
  // nullopt where the message must be refused as a whole, just as for requests.
  std::optional<std::vector<HelperEvent>> expected;
};

class HelperEvents : public testing::TestWithParam<EventCase> {};

TEST_P(HelperEvents, OnlyWellFormedMessagesAreRead) {
  EXPECT_EQ(ReadHelperEvents(GetParam().message), GetParam().expected);
}

// Kinds 1 to 7 are events, and only 4, 6 and 7 may carry a MAC; on kinds 1 and 5 a nonzero one
// voids the message. The nested joins in every_kind lay out kinds 2, 3, 4, 5, 6, 7 and 4 again, in
// that order, with the addresses 1 to 7 showing any mix-up. The last record has a zero MAC, which
// is accepted and equals an event given no MAC. Attempts have the same limit as in requests, and
// the ARP event in error_arp_attempt is refused for an attempt of 1.
INSTANTIATE_TEST_SUITE_P(
    Table, HelperEvents,
    testing::Values(
        EventCase{"answered", Record(1, 2, kHost.Value()),
                  std::vector<HelperEvent>{{HelperEventKind::EchoAnswered, kHost, 2}}},
        EventCase{"every_kind",
                  Join(Join(Join(Join(Join(Join(Record(2, 0, 1), Record(3, 1, 2)), Record(4, 0, 3, 0, 0, kMac)),
                                      Record(5, 0, 4)),
                                 Record(6, 0, 5, 0, 0, kMac)),
                            Record(7, 0, 6, 0, 0, MacAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})),
                       Record(4, 0, 7)),
                  std::vector<HelperEvent>{
                      {HelperEventKind::EchoErrorQuoted, Ipv4Address(1), 0},
                      {HelperEventKind::EchoRefused, Ipv4Address(2), 1},
                      {HelperEventKind::ArpAnswered, Ipv4Address(3), 0, kMac},
                      {HelperEventKind::ArpRefused, Ipv4Address(4), 0},
                      {HelperEventKind::ArpConflict, Ipv4Address(5), 0, kMac},
                      {HelperEventKind::ArpUnusable, Ipv4Address(6), 0, MacAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                      {HelperEventKind::ArpAnswered, Ipv4Address(7), 0}}},
        EventCase{"error_empty", {}, std::nullopt}, EventCase{"error_kind_zero", Record(0, 0, 1), std::nullopt},
        EventCase{"error_kind_eight", Record(8, 0, 1), std::nullopt},
        EventCase{"error_mac_on_echo_event", Record(1, 0, 1, 0, 0, kMac), std::nullopt},
        EventCase{"error_mac_on_arp_refused", Record(5, 0, 1, 0, 0, kMac), std::nullopt},
        EventCase{"error_last_byte", Record(4, 0, 1, 0, 0, kMac, 1), std::nullopt},
        EventCase{"error_start_record", Record(0x80, 0, 0), std::nullopt},
        EventCase{"error_attempt", Record(1, kHelperMostAttempts, 1), std::nullopt},
        EventCase{"error_arp_attempt", Record(4, 1, 1), std::nullopt},
        EventCase{"error_byte2", Record(1, 0, 1, 1), std::nullopt},
        EventCase{"error_ragged", Join(Record(1, 0, 1), Bytes(1, 0)), std::nullopt}),
    [](const testing::TestParamInfo<EventCase>& info) { return info.param.name; });

TEST(HelperProtocol, WrittenRecordsReadBack) {
  // Covers each attempt the reader accepts, 0 up to kHelperMostAttempts - 1. The tables check the
  // reader against hand-made bytes; this checks that the writer produces what that reader takes.
  for (int attempt = 0; attempt < kHelperMostAttempts; ++attempt) {
    const HelperRequest echo{HelperRequestKind::Echo, kHost, attempt};
    const HelperRecord record = WriteHelperRequest(echo);
    EXPECT_EQ(ReadHelperRequests(record), std::vector<HelperRequest>{echo});
    const HelperEvent answered{HelperEventKind::EchoAnswered, kHost, attempt};
    const HelperRecord event = WriteHelperEvent(answered);
    EXPECT_EQ(ReadHelperEvents(event), std::vector<HelperEvent>{answered});
  }
  // These are the kinds that may carry a MAC. The attempt stays 0, since the table above shows
  // another value being refused for an ARP event.
  for (const HelperEventKind kind :
       {HelperEventKind::ArpAnswered, HelperEventKind::ArpConflict, HelperEventKind::ArpUnusable}) {
    const HelperEvent event{kind, kHost, 0, kMac};
    EXPECT_EQ(ReadHelperEvents(WriteHelperEvent(event)), std::vector<HelperEvent>{event});
  }
  const HelperRequest arp{HelperRequestKind::Arp, kHost, 0};
  EXPECT_EQ(ReadHelperRequests(WriteHelperRequest(arp)), std::vector<HelperRequest>{arp});
}

// A start record begins with 0x80, which is neither a request kind nor an event kind, so neither
// of the other two readers can take it for its own. One of the starts has a version above the
// current one and must still read back: ReadHelperStart reports the version and leaves it to the
// caller to compare it with kHelperProtocolVersion.
TEST(HelperProtocol, StartMessage) {
  for (const HelperStart start :
       {HelperStart{0, true}, HelperStart{0, false}, HelperStart{1, false},
        HelperStart{0, true, kHelperProtocolVersion + 1}, HelperStart{0, true, kHelperProtocolVersion, true}}) {
    const HelperRecord record = WriteHelperStart(start);
    EXPECT_EQ(ReadHelperStart(record), start);
    EXPECT_EQ(ReadHelperEvents(record), std::nullopt) << "a start message is no event";
    EXPECT_EQ(ReadHelperRequests(record), std::nullopt) << "nor a request";
  }
  // A well-formed record from which the bad ones below are made by changing one thing at a time.
  const HelperRecord good = WriteHelperStart({0, true});
  // Two good start records in a row are refused: unlike requests and events, a start message holds
  // exactly one record.
  EXPECT_EQ(ReadHelperStart(Join(Bytes(good.begin(), good.end()), Bytes(good.begin(), good.end()))), std::nullopt);
  // A request has the right size but the wrong kind.
  EXPECT_EQ(ReadHelperStart(kEcho), std::nullopt);
  EXPECT_EQ(ReadHelperStart({}), std::nullopt);
  Bytes oddFlag(good.begin(), good.end());
  // Byte 1 holds flags. A value the reader doesn't know makes it refuse the record rather than
  // ignore the extra bit.
  oddFlag[1] = 4;
  EXPECT_EQ(ReadHelperStart(oddFlag), std::nullopt);
  Bytes reservedByte(good.begin(), good.end());
  // Byte 10 must be zero in a start record, so a helper that puts something there is not
  // understood by this reader.
  reservedByte[10] = 1;
  EXPECT_EQ(ReadHelperStart(reservedByte), std::nullopt);
  // The first version's helper said only this much: it is read, as version 1, to be refused.
  const Bytes firstVersion{0x80, 1, 0, 0, 0, 0, 0, 0};
  // Eight bytes, half of today's record, are accepted by this reader alone; the tables above show
  // requests of that size being refused.
  const auto old = ReadHelperStart(firstVersion);
  // ASSERT rather than EXPECT, because the next check dereferences the result.
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->version, 1);
}

}  // namespace
}  // namespace vantrel
