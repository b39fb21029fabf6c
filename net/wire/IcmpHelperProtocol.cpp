/*
 * Translates between the helper's messages and their structs. Every current record has one layout:
 * kind in byte 0, attempt in byte 1, a big-endian value in bytes 4-7 and a MAC from byte 8, the
 * remaining bytes zero. Requests and events may come several to a message and share ForEachRecord,
 * which checks the framing while a callback judges each record. The start message stands alone and
 * uses bytes 1-3 for flags and version.
 */
#include "net/wire/IcmpHelperProtocol.h"

#include <algorithm>

#include "base/ByteOrder.h"

namespace vantrel {
namespace {

constexpr std::uint8_t kStarted = 0x80;

constexpr std::size_t kMacAt = 8;
// The first version's records (and so its start message) were 8 bytes long.
constexpr std::size_t kFirstVersionRecordSize = 8;

// Starts from zeroes, so bytes that are not set here meet the readers' demand for zero. The
// attempt is cut to one byte; the value is an address, or the error number in a start message.
HelperRecord Record(std::uint8_t kind, int attempt, std::uint32_t value, const MacAddress& mac = {}) {
  HelperRecord record{};
  record[0] = kind;
  record[1] = static_cast<std::uint8_t>(attempt);
  WriteBigEndian32(record, 4, value);
  std::copy(mac.begin(), mac.end(), record.begin() + kMacAt);
  return record;
}

bool CarriesMac(HelperEventKind kind) {
  return kind == HelperEventKind::ArpAnswered || kind == HelperEventKind::ArpConflict ||
         kind == HelperEventKind::ArpUnusable;
}

// Calls `read(kind, attempt, address, mac)` for each record; false when the message is not a
// whole number of records (1 to kMostRecordsPerMessage), when bytes 2-3 or 14-15 of one are not
// zero, or when `read` refuses one.
template <typename Read>
bool ForEachRecord(std::span<const std::uint8_t> message, Read&& read) {
  // The size is checked before any byte is read, so the fixed offsets below stay inside the
  // message.
  if (message.empty() || message.size() % kHelperRecordSize != 0 || message.size() > kMostHelperMessageSize)
    return false;
  for (std::size_t at = 0; at < message.size(); at += kHelperRecordSize) {
    if (message[at + 2] != 0 || message[at + 3] != 0 || message[at + 14] != 0 || message[at + 15] != 0) return false;
    MacAddress mac;
    std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(at + kMacAt), mac.size(), mac.begin());
    // Earlier records have already been handed to `read` when a later one fails, so a caller must
    // discard what it collected if the result is false.
    if (!read(message[at], message[at + 1], Ipv4Address(ReadBigEndian32(message, at + 4)), mac)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<HelperRequest>> ReadHelperRequests(std::span<const std::uint8_t> message) {
  std::vector<HelperRequest> requests;
  const bool whole =
      ForEachRecord(message, [&](std::uint8_t kind, std::uint8_t attempt, Ipv4Address address, const MacAddress& mac) {
        // A request has no use for a MAC, so one that carries any is refused.
        if (mac != MacAddress{}) return false;
        if (kind == static_cast<std::uint8_t>(HelperRequestKind::Echo) && attempt < kHelperMostAttempts) {
          requests.push_back({HelperRequestKind::Echo, address, attempt});
          return true;
        }
        // ARP requests are not numbered: an attempt other than 0 makes the message invalid.
        if (kind == static_cast<std::uint8_t>(HelperRequestKind::Arp) && attempt == 0) {
          requests.push_back({HelperRequestKind::Arp, address, 0});
          return true;
        }
        return false;
      });
  // One bad record voids the whole message, including the good ones before it.
  if (!whole) return std::nullopt;
  return requests;
}

std::optional<std::vector<HelperEvent>> ReadHelperEvents(std::span<const std::uint8_t> message) {
  std::vector<HelperEvent> events;
  const bool whole =
      ForEachRecord(message, [&](std::uint8_t kind, std::uint8_t attempt, Ipv4Address address, const MacAddress& mac) {
        // Tested before the cast to the enum. It relies on the event kinds being consecutive from
        // EchoAnswered to ArpUnusable, so a kind added outside that range would be refused here.
        if (kind < static_cast<std::uint8_t>(HelperEventKind::EchoAnswered) ||
            kind > static_cast<std::uint8_t>(HelperEventKind::ArpUnusable) || attempt >= kHelperMostAttempts)
          return false;
        const auto eventKind = static_cast<HelperEventKind>(kind);
        // Whatever is not one of the three echo kinds counts as ARP and must have attempt 0; a new
        // echo kind has to be added to this list.
        const bool arp = eventKind != HelperEventKind::EchoAnswered && eventKind != HelperEventKind::EchoErrorQuoted &&
                         eventKind != HelperEventKind::EchoRefused;
        if (arp && attempt != 0) return false;
        // The reverse is not checked: a kind that carries a MAC is accepted even if the MAC is all
        // zero.
        if (!CarriesMac(eventKind) && mac != MacAddress{}) return false;
        events.push_back({eventKind, address, attempt, mac});
        return true;
      });
  if (!whole) return std::nullopt;
  return events;
}

std::optional<HelperStart> ReadHelperStart(std::span<const std::uint8_t> message) {
  // The 8-byte form is recognised by its length and first byte alone, and is read as version 1
  // with no error and no ARP.
  if (message.size() == kFirstVersionRecordSize && message[0] == kStarted) return HelperStart{0, false, 1};
  // Byte 1 holds two flags, 1 for ARP and 2 for frames, so a value above 3 has an unknown bit set.
  if (message.size() != kHelperRecordSize || message[0] != kStarted || message[1] > 3) return std::nullopt;
  // Covers the MAC field and the bytes after it, which a start message leaves at zero.
  if (std::any_of(message.begin() + kMacAt, message.end(), [](std::uint8_t byte) { return byte != 0; }))
    return std::nullopt;
  const std::uint32_t error = ReadBigEndian32(message, 4);
  // Also turns away a negative error: written as 32 bits, -1 arrives as 0xFFFFFFFF.
  if (error > 0xFFFF) return std::nullopt;  // errno values are small
  return HelperStart{static_cast<int>(error), (message[1] & 1) != 0, ReadBigEndian16(message, 2),
                     (message[1] & 2) != 0};
}

HelperRecord WriteHelperRequest(const HelperRequest& request) {
  return Record(static_cast<std::uint8_t>(request.kind), request.attempt, request.address.Value());
}

HelperRecord WriteHelperEvent(const HelperEvent& event) {
  return Record(static_cast<std::uint8_t>(event.kind), event.attempt, event.address.Value(), event.mac);
}

HelperRecord WriteHelperStart(const HelperStart& start) {
  // With ARP and frames available, no error and version 2, the record begins 80 03 00 02 00 00 00
  // 00 in hexadecimal.
  HelperRecord record =
      Record(kStarted, (start.arp ? 1 : 0) | (start.frames ? 2 : 0), static_cast<std::uint32_t>(start.icmpError));
  // Record leaves bytes 2-3 at zero, so the version is put in afterwards. Requests and events must
  // keep those bytes zero.
  WriteBigEndian16(record, 2, static_cast<std::uint16_t>(start.version));
  return record;
}

HelperEventKind HelperEventFor(ArpTake take) {
  switch (take) {
    case ArpTake::Answered:
      return HelperEventKind::ArpAnswered;
    case ArpTake::Conflict:
      return HelperEventKind::ArpConflict;
    case ArpTake::Unusable:
      return HelperEventKind::ArpUnusable;
  }
  // Reached only if `take` holds a value that is none of the cases above.
  return HelperEventKind::ArpUnusable;
}

}  // namespace vantrel
