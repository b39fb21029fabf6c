// Computer names from the network and the hosts file: any datagram, read as a multicast DNS (or
// DNS) PTR answer (and the question it is matched to its query by, and by the sources that take
// it for an open query), a NetBIOS node status answer or a PTR query, is parsed without reading past
// its end (compression pointers included: no loop, no read outside the datagram), and any text
// read as a hosts file likewise; a name that comes out is safe to show and to export: valid UTF-8
// without control characters or the invisible formatting characters that could disguise it.
//
// Input: one byte choosing the reader (its value modulo 4), then the datagram or file. The
// answers are read as answers to transaction id 0x1234 about 198.18.1.7.
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "io/Cp932.h"
#include "net/names/DnsMessage.h"
#include "net/names/DnsSource.h"
#include "net/names/HostsFile.h"
#include "net/names/MulticastDnsSource.h"
#include "net/names/NamePorts.h"
#include "net/names/NameText.h"
#include "net/names/NetBiosName.h"
#include "net/names/NetBiosSource.h"

namespace {

using vantrel::fuzz::Require;

constexpr std::uint16_t kId = 0x1234;
constexpr vantrel::Ipv4Address kAddress = vantrel::Ipv4Address::FromOctets(198, 18, 1, 7);

bool NoControlCharacters(std::string_view text) {
  for (const char ch : text)
    if ((ch >= 0 && ch < 0x20) || ch == 0x7F) return false;
  // C1 controls, U+0080 to U+009F: C2 80 to C2 9F in UTF-8.
  for (std::size_t at = text.find('\xC2'); at != std::string_view::npos; at = text.find('\xC2', at + 1))
    if (at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F) return false;
  return true;
}

// The UTF-8 forms of the characters that show nothing and can disguise a name.
bool NoHiddenFormatting(std::string_view text) {
  static const std::array<std::string_view, 3> kSingles{"\xC2\xAD", "\xD8\x9C", "\xEF\xBB\xBF"};
  for (const auto single : kSingles)
    if (text.find(single) != std::string_view::npos) return false;
  const auto inRange = [&](std::string_view prefix, unsigned char low, unsigned char high) {
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
      if (at + prefix.size() >= text.size()) continue;
      const auto last = static_cast<unsigned char>(text[at + prefix.size()]);
      if (last >= low && last <= high) return true;
    }
    return false;
  };
  return !inRange("\xE2\x80", 0x8B, 0x8F) && !inRange("\xE2\x80", 0xAA, 0xAE) && !inRange("\xE2\x81", 0xA0, 0xA4) &&
         !inRange("\xE2\x81", 0xA6, 0xAF);
}

bool SafeToShow(std::string_view text) {
  return vantrel::IsValidUtf8(text) && NoControlCharacters(text) && NoHiddenFormatting(text);
}

bool SafeHostName(std::string_view name) {
  return SafeToShow(name) && name.find(' ') == std::string_view::npos && (name.empty() || name.back() != '.');
}

// What a source makes of the datagram from `from` as the answer to an open query about kAddress
// with id kId: the steps it returns, none of them for another query.
vantrel::SourceSteps SourceSteps(vantrel::DatagramSource& source, const vantrel::Endpoint& from,
                                 std::span<const std::uint8_t> datagram) {
  constexpr vantrel::SocketId kSocket = 1;
  constexpr vantrel::QueryId kQuery{kAddress.Value(), 1};
  vantrel::QueryTable table;
  vantrel::PendingQuery& pending = table.Add({kQuery, {}, [](std::string) {}}).Of(source.Kind());
  pending.transactionId = kId;
  pending.socket = kSocket;
  vantrel::SourceSteps steps = source.OnAnswer(table, kSocket, from, datagram);
  for (const vantrel::SourceStep& step : steps) Require(step.query == kQuery, "a source's step is for the query open");
  return steps;
}

// The one name a source settles the query with, or nullopt when it settles nothing.
std::optional<std::string> SettledName(const vantrel::SourceSteps& steps) {
  for (const vantrel::SourceStep& step : steps)
    if (step.kind == vantrel::SourceStep::Kind::Settle) return step.name;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // A copy of exactly the datagram's size, so that AddressSanitizer sees any read past its end.
  const std::vector<std::uint8_t> datagram(data + 1, data + size);
  const std::string_view bytes(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  switch (data[0] % 4) {
    case 0: {
      const std::string name = vantrel::ParsePtrAnswer(datagram, kId, kAddress);
      Require(SafeHostName(name), "a DNS name is safe to show, without spaces or a trailing dot");
      const auto response = vantrel::ReadPtrResponse(datagram, kId, kAddress);
      Require(response ? response->name == name && (name.empty() || !response->serverFailed) : name.empty(),
              "a name comes only from a response to the query, and not with a server failure");
      // The question a response is matched to its query by: what ReadPtrResponse accepts for a
      // query, its question names, and a question read from a response reads back.
      const auto question = vantrel::ParsePtrResponseQuestion(datagram);
      Require(!response || (question && question->id == kId && question->address == kAddress),
              "a response read as the query's answer asks the query's question");
      if (question) {
        const auto again = vantrel::ParsePtrQuery(vantrel::BuildPtrQuery(question->id, question->address));
        Require(again && again->id == question->id && again->address == question->address,
                "a response's question reads back as the same query");
      }
      // The sources take exactly the name the reader gives, and only with the query's id.
      const vantrel::Endpoint server(vantrel::Ipv4Address::FromOctets(198, 18, 0, 53), vantrel::kDnsPort);
      vantrel::DnsSource dns({server}, std::chrono::seconds(1));
      const auto fromServer = SettledName(SourceSteps(dns, server, datagram));
      // (A server failure settles it without a name too: this is the only server.)
      Require(response ? fromServer == name : !fromServer, "DNS settles a query with the name of its response only");
      vantrel::MulticastDnsSource mdns(std::chrono::seconds(1), vantrel::kMulticastDnsPort);
      const auto fromHost =
          SettledName(SourceSteps(mdns, vantrel::Endpoint(kAddress, vantrel::kMulticastDnsPort), datagram));
      Require(!fromHost || *fromHost == name, "multicast DNS settles a query with the name read, if any");
      Require(SafeHostName(vantrel::DnsNameText(bytes)), "DnsNameText gives a safe host name");
      Require(SafeToShow(vantrel::SafeNameText(bytes)), "SafeNameText gives text safe to show");
      break;
    }
    case 1: {
      const std::string name = vantrel::ParseNodeStatusAnswer(datagram, kId);
      Require(SafeToShow(name), "a NetBIOS name is safe to show");
      Require(name.size() <= 15 * 3, "a NetBIOS name comes from at most 15 bytes");
      vantrel::NetBiosSource netBios(std::chrono::seconds(1), vantrel::kNetBiosNamePort);
      const auto settled =
          SettledName(SourceSteps(netBios, vantrel::Endpoint(kAddress, vantrel::kNetBiosNamePort), datagram));
      Require(!settled || *settled == name, "NetBIOS settles a query with the name read, if any");
      const std::string text = vantrel::NetBiosNameText(bytes.substr(0, 15));
      Require(SafeToShow(text), "NetBiosNameText gives text safe to show");
      break;
    }
    case 2:
      if (const auto question = vantrel::ParsePtrQuery(datagram)) {
        const auto again = vantrel::ParsePtrQuery(vantrel::BuildPtrQuery(question->id, question->address));
        Require(again && again->id == question->id && again->address == question->address,
                "a query built from a parsed question reads back the same");
      }
      break;
    default: {
      const vantrel::HostsTable table = vantrel::HostsTable::Parse(bytes);
      Require(table.Size() <= bytes.size() / 9, "each name in the hosts file takes a line of 9 bytes or more");
      for (const std::uint32_t value : {0x7F000001u, 0xC6120107u, 0u})
        Require(SafeHostName(table.NameOf(vantrel::Ipv4Address(value))), "a hosts-file name is a safe host name");
      break;
    }
  }
  return 0;
}
