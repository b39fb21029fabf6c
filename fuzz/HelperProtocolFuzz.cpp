// The helper's protocol: any message a caller (for the helper) or the helper (for the program)
// may send is read without going past its end, and whatever is accepted obeys the rules and
// writes back to the very bytes it was read from.
//
// Input: the message.
#include <algorithm>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "net/wire/IcmpHelperProtocol.h"

using vantrel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the message's size, so that AddressSanitizer sees any read past its end.
  const std::vector<std::uint8_t> message(data, data + size);

  if (const auto requests = vantrel::ReadHelperRequests(message)) {
    Require(!requests->empty() && requests->size() * vantrel::kHelperRecordSize == message.size() &&
                requests->size() <= vantrel::kMostRecordsPerMessage,
            "a request message is a whole number of records, one to the most");
    std::vector<std::uint8_t> written;
    for (const auto& request : *requests) {
      Require(request.attempt >= 0 && request.attempt < vantrel::kHelperMostAttempts, "attempts stay in range");
      Require(request.kind == vantrel::HelperRequestKind::Echo || request.attempt == 0, "ARP has no attempts");
      const auto record = vantrel::WriteHelperRequest(request);
      written.insert(written.end(), record.begin(), record.end());
    }
    Require(written == message, "requests write back to the bytes they were read from");
  }
  if (const auto events = vantrel::ReadHelperEvents(message)) {
    std::vector<std::uint8_t> written;
    for (const auto& event : *events) {
      Require(event.attempt >= 0 && event.attempt < vantrel::kHelperMostAttempts, "attempts stay in range");
      const auto record = vantrel::WriteHelperEvent(event);
      written.insert(written.end(), record.begin(), record.end());
    }
    Require(written == message, "events write back to the bytes they were read from");
  }
  if (const auto start = vantrel::ReadHelperStart(message)) {
    // The first version's start message is only read for its version, to be refused.
    if (start->version != 1) {
      const auto record = vantrel::WriteHelperStart(*start);
      Require(std::equal(record.begin(), record.end(), message.begin(), message.end()),
              "a start message writes back to its bytes");
    } else {
      Require(message.size() == 8 || message.size() == vantrel::kHelperRecordSize, "version 1 from its size or field");
    }
  }
  return 0;
}
