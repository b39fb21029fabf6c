// Command line of vantrel-sweep: options and the range arguments.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Ipv4Address.h"
#include "net/echo/EchoSettings.h"
#include "net/seams/Prober.h"
#include "ranges/RangeList.h"

namespace vantrel {

// A command line that cannot be run. The message is one line for standard error.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SweepOptions {
  EchoSettings echo;
  bool names = true;
  // --name-timeout: how long each name source (DNS, NetBIOS, multicast DNS) has to answer;
  // unset: the name service's own defaults.
  std::optional<std::chrono::milliseconds> nameTimeout;
  std::optional<std::filesystem::path> output;  // CP932 file instead of standard output
  std::vector<std::string> ranges;              // as given; none: the stored list
  bool help = false;
  bool version = false;
};

// Throws UsageError for an unknown option, a missing or malformed value.
SweepOptions ParseSweepArguments(int argc, char** argv);

// Adds each range, as ParseRangeArgument (ranges/AddressText.h) reads it, with Add's rules, in
// order. Returns the text of the first refusal (nothing is scanned then), or nullopt when all were
// added. Throws UsageError for an argument that is none of the range forms.
std::optional<std::string> AddRangeArguments(RangeList& list, const std::vector<std::string>& ranges);

std::string SweepUsage();

// "vantrel-sweep <project version>" and a line end, for --version.
std::string SweepVersion();

}  // namespace vantrel
