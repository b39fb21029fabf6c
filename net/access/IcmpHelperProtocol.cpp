/*
 * Translates between the 8-byte records of the helper channel and typed requests, events and start
 * messages. The writers share one function that lays out a record; the request and event readers
 * share one loop that checks the framing and passes each record to a callback for the rules of its
 * kind. No state is kept between messages.
 */
#include "net/access/IcmpHelperProtocol.h"

#include "base/ByteOrder.h"

namespace vantrel {
namespace {

// Lies outside the request kinds (1 to 2) and event kinds (1 to 5), so a start message can't be
// read as either.
constexpr std::uint8_t kStarted = 0x80;

HelperRecord Record(std::uint8_t kind, int attempt, std::uint32_t value) {
  HelperRecord record{};
  record[0] = kind;
  record[1] = static_cast<std::uint8_t>(attempt);
  WriteBigEndian32(record, 4, value);
  return record;
}

// Calls `read(kind, attempt, address)` for each record; false when the message is not a whole
// number of records (1 to kMostRecordsPerMessage), when bytes 2-3 of one are not zero, or when
// `read` refuses one.
template <typename Read>
bool ForEachRecord(std::span<const std::uint8_t> message, Read&& read) {
  // Whole records are guaranteed from here on, so the loop can read up to at + 7 without further
  // checks: 12 bytes are refused, 16 give two records.
  if (message.empty() || message.size() % kHelperRecordSize != 0 || message.size() > kMostHelperMessageSize)
    return false;
  for (std::size_t at = 0; at < message.size(); at += kHelperRecordSize) {
    if (message[at + 2] != 0 || message[at + 3] != 0) return false;
    if (!read(message[at], message[at + 1], Ipv4Address(ReadBigEndian32(message, at + 4)))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<ProbeRequest>> ReadProbeRequests(std::span<const std::uint8_t> message) {
  std::vector<ProbeRequest> requests;
  const bool whole = ForEachRecord(message, [&](std::uint8_t kind, std::uint8_t attempt, Ipv4Address address) {
    if (kind == static_cast<std::uint8_t>(ProbeKind::Echo) && attempt < kHelperMostAttempts) {
      requests.push_back({ProbeKind::Echo, address, attempt});
      return true;
    }
    if (kind == static_cast<std::uint8_t>(ProbeKind::Arp) && attempt == 0) {
      requests.push_back({ProbeKind::Arp, address, 0});
      return true;
    }
    return false;
  });
  // One bad record discards the whole message, including the good records already collected before
  // it.
  if (!whole) return std::nullopt;
  return requests;
}

std::optional<std::vector<ProbeEvent>> ReadProbeEvents(std::span<const std::uint8_t> message) {
  std::vector<ProbeEvent> events;
  const bool whole = ForEachRecord(message, [&](std::uint8_t kind, std::uint8_t attempt, Ipv4Address address) {
    // The range check relies on the event kinds being numbered without gaps from EchoAnswered to
    // ArpRefused, and must come before the cast to the enum.
    if (kind < static_cast<std::uint8_t>(ProbeEventKind::EchoAnswered) ||
        kind > static_cast<std::uint8_t>(ProbeEventKind::ArpRefused) || attempt >= kHelperMostAttempts)
      return false;
    const auto eventKind = static_cast<ProbeEventKind>(kind);
    const bool arp = eventKind == ProbeEventKind::ArpAnswered || eventKind == ProbeEventKind::ArpRefused;
    if (arp && attempt != 0) return false;
    events.push_back({eventKind, address, attempt});
    return true;
  });
  if (!whole) return std::nullopt;
  return events;
}

std::optional<HelperStart> ReadHelperStart(std::span<const std::uint8_t> message) {
  // The size is tested first, so the indexing that follows stays in bounds even for an empty
  // message.
  if (message.size() != kHelperRecordSize || message[0] != kStarted || message[1] > 1 || message[2] != 0 ||
      message[3] != 0)
    return std::nullopt;
  const std::uint32_t error = ReadBigEndian32(message, 4);
  if (error > 0xFFFF) return std::nullopt;  // errno values are small
  return HelperStart{static_cast<int>(error), message[1] == 1};
}

HelperRecord WriteProbeRequest(const ProbeRequest& request) {
  return Record(static_cast<std::uint8_t>(request.kind), request.attempt, request.address.Value());
}

HelperRecord WriteProbeEvent(const ProbeEvent& event) {
  return Record(static_cast<std::uint8_t>(event.kind), event.attempt, event.address.Value());
}

HelperRecord WriteHelperStart(const HelperStart& start) {
  return Record(kStarted, start.arp ? 1 : 0, static_cast<std::uint32_t>(start.icmpError));
}

}  // namespace vantrel
