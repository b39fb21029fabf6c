// A name server for testbeds: answers PTR queries for IPv4 reverse names from a list of
// "address name" lines, "no such name" for other addresses, after a fixed delay; or reads every
// query and never answers, like a dead or filtering server. --log writes the address each PTR query
// asks about to FILE as it arrives, one a line, so that a test can wait until a sweep has asked.
//   vantrel-test-dns --listen ADDRESS:PORT [--delay MS] [--silent] [--names FILE] [--log FILE]
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "net/names/DnsMessage.h"
#include "net/names/UdpSocket.h"
#include "tools/names/PtrAnswer.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

struct Options {
  Ipv4Address address;
  std::uint16_t port = 53;
  std::chrono::milliseconds delay{0};
  bool silent = false;
  std::map<Ipv4Address, std::string> names;
  std::string log;
};

std::optional<Ipv4Address> ParseAddress(const std::string& text) {
  int a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) != 4) return std::nullopt;
  for (const int octet : {a, b, c, d})
    if (octet < 0 || octet > 255) return std::nullopt;
  return Ipv4Address::FromOctets(a, b, c, d);
}

[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "vantrel-test-dns: " << problem
            << "\nusage: vantrel-test-dns --listen ADDRESS:PORT [--delay MS] [--silent] [--names FILE] [--log FILE]\n";
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool listening = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--silent") {
      options.silent = true;
      continue;
    }
    // --silent, which takes no value, is already handled, so whatever reaches this point is read
    // together with the argument after it.
    if (i + 1 >= argc) Usage(option + " needs a value");
    const std::string value = argv[++i];
    if (option == "--listen") {
      const auto colon = value.find(':');
      const auto address = ParseAddress(value.substr(0, colon));
      // Without a colon, substr(0, npos) is the whole text and may well parse as an address, so
      // the colon is tested too; colon + 1 below would otherwise wrap to 0.
      if (!address || colon == std::string::npos) Usage("bad --listen " + value);
      options.address = *address;
      options.port = static_cast<std::uint16_t>(std::stoi(value.substr(colon + 1)));
      listening = true;
    } else if (option == "--delay") {
      options.delay = std::chrono::milliseconds(std::stoi(value));
    } else if (option == "--log") {
      options.log = value;
    } else if (option == "--names") {
      std::ifstream file(value);
      if (!file) Usage("cannot read " + value);
      std::string line;
      while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string address, name;
        // A line with fewer than two words is skipped, words after the second are ignored, and a
        // later line for the same address replaces the earlier name.
        if (!(fields >> address >> name)) continue;
        if (const auto parsed = ParseAddress(address)) options.names[*parsed] = name;
      }
    } else {
      Usage("unknown option " + option);
    }
  }
  if (!listening) Usage("--listen is required");
  return options;
}

// An answer already built and waiting for its time, with the asker's address and port, since the
// datagram is gone by then.
struct Pending {
  Ipv4Address to;
  std::uint16_t port;
  std::vector<std::uint8_t> answer;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const UdpSocket socket(options.address, options.port);
  std::ofstream log;
  if (!options.log.empty()) {
    log.open(options.log, std::ios::app);
    if (!log) Usage("cannot write " + options.log);
  }
  // Ordered by due time, so begin() is the next to send; a multimap, because two answers may fall
  // due at the same instant.
  std::multimap<Clock::time_point, Pending> pending;
  for (;;) {
    // With nothing pending, -1 lets poll wait for a datagram without limit.
    int wait = -1;
    // Rounded up, since 0.4 ms cut to 0 would keep the loop spinning until the answer is due; held
    // at 0 or more, since a negative wait for an overdue answer would mean no limit.
    if (!pending.empty())
      wait = static_cast<int>(std::max<long long>(
          0, std::chrono::ceil<std::chrono::milliseconds>(pending.begin()->first - Clock::now()).count()));
    pollfd watched{socket.Descriptor(), POLLIN, 0};
    ::poll(&watched, 1, wait);
    while (const auto datagram = socket.Receive()) {
      const auto question = ParsePtrQuery(datagram->bytes);
      if (!question) continue;
      // Written before the silent check, so a silent server logs too; endl flushes, so a waiting
      // test sees the line at once.
      if (log.is_open()) log << question->address.ToString() << std::endl;
      if (options.silent) continue;
      const auto found = options.names.find(question->address);
      // An empty name makes BuildPtrAnswer say "no such name".
      const std::string name = found == options.names.end() ? std::string() : found->second;
      pending.emplace(Clock::now() + options.delay,
                      Pending{datagram->from, datagram->fromPort, BuildPtrAnswer(datagram->bytes, name)});
    }
    const auto now = Clock::now();
    while (!pending.empty() && pending.begin()->first <= now) {
      // A reference into the map, so the entry may be erased only after the send.
      const Pending& due = pending.begin()->second;
      socket.SendTo(due.to, due.port, due.answer);
      pending.erase(pending.begin());
    }
  }
}
