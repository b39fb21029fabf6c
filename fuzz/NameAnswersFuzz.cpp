// Computer names from the network: any datagram, read as a multicast DNS (or DNS) PTR answer, a
// NetBIOS node status answer or a PTR query, is parsed without reading past its end, and a name
// that comes out is safe to show and to export: printable ASCII from DNS, UTF-8 without control
// characters from NetBIOS.
//
// Input: one byte choosing the reader (its value modulo 3), then the datagram. The answers are
// read as answers to transaction id 0x1234 about 198.18.1.7.
#include "fuzz/FuzzSupport.h"
#include "io/Cp932.h"
#include "net/names/DnsMessage.h"
#include "net/names/NameText.h"
#include "net/names/NetBiosName.h"

namespace {

using vantrel::fuzz::Require;

constexpr std::uint16_t kId = 0x1234;
constexpr vantrel::Ipv4Address kAddress = vantrel::Ipv4Address::FromOctets(198, 18, 1, 7);

bool PrintableAscii(std::string_view text) {
  for (const char ch : text)
    if (ch < 0x20 || ch > 0x7E) return false;
  return true;
}

bool NoControlCharacters(std::string_view text) {
  for (const char ch : text)
    if ((ch >= 0 && ch < 0x20) || ch == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // A copy of exactly the datagram's size, so that AddressSanitizer sees any read past its end.
  const std::vector<std::uint8_t> datagram(data + 1, data + size);
  const std::string_view bytes(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  switch (data[0] % 3) {
    case 0: {
      const std::string name = vantrel::ParsePtrAnswer(datagram, kId, kAddress);
      Require(PrintableAscii(name), "a DNS name is printable ASCII");
      Require(name.empty() || name.back() != '.', "a DNS name has no trailing dot");
      Require(PrintableAscii(vantrel::DnsNameText(bytes)), "DnsNameText gives printable ASCII");
      break;
    }
    case 1: {
      const std::string name = vantrel::ParseNodeStatusAnswer(datagram, kId);
      Require(vantrel::IsValidUtf8(name) && NoControlCharacters(name), "a NetBIOS name is UTF-8 without controls");
      Require(name.size() <= 15 * 3, "a NetBIOS name comes from at most 15 bytes");
      const std::string text = vantrel::NetBiosNameText(bytes.substr(0, 15));
      Require(vantrel::IsValidUtf8(text) && NoControlCharacters(text), "NetBiosNameText gives UTF-8 without controls");
      break;
    }
    default:
      if (const auto question = vantrel::ParsePtrQuery(datagram)) {
        const auto again = vantrel::ParsePtrQuery(vantrel::BuildPtrQuery(question->id, question->address));
        Require(again && again->id == question->id && again->address == question->address,
                "a query built from a parsed question reads back the same");
      }
      break;
  }
  return 0;
}
