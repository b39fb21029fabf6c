// Asks the name service for the names of the given addresses, all at once, and prints one
// "address,name" line per address in the order given. For testbeds and benchmarks of the
// name service on its own.
//   vantrel-resolve-names [--name-timeout MS] ADDRESS...
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/names/NameService.h"

namespace {

std::optional<vantrel::Ipv4Address> ParseAddress(const std::string& text) {
  int a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) != 4) return std::nullopt;
  for (const int octet : {a, b, c, d})
    if (octet < 0 || octet > 255) return std::nullopt;
  return vantrel::Ipv4Address::FromOctets(a, b, c, d);
}

}  // namespace

int main(int argc, char** argv) {
  vantrel::NameServiceSettings settings;
  std::vector<vantrel::Ipv4Address> addresses;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--name-timeout" && i + 1 < argc) {
      settings.SetAllTimeouts(std::chrono::milliseconds(std::stoi(argv[++i])));
    } else if (const auto address = ParseAddress(argument)) {
      addresses.push_back(*address);
    } else {
      std::cerr << "usage: vantrel-resolve-names [--name-timeout MS] ADDRESS...\n";
      return 2;
    }
  }
  std::mutex mutex;
  std::condition_variable settled;
  std::vector<std::optional<std::string>> names(addresses.size());
  std::size_t left = addresses.size();
  {
    vantrel::NameService service(settings);
    for (std::size_t i = 0; i < addresses.size(); ++i)
      service.Resolve(addresses[i], {}, [&, i](std::string name) {
        const std::lock_guard lock(mutex);
        names[i] = std::move(name);
        if (--left == 0) settled.notify_all();
      });
    std::unique_lock lock(mutex);
    settled.wait(lock, [&] { return left == 0; });
  }
  for (std::size_t i = 0; i < addresses.size(); ++i) std::cout << addresses[i].ToString() << ',' << *names[i] << '\n';
}
