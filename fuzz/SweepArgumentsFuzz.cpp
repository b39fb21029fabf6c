// vantrel-sweep's command line: any arguments are parsed or refused with UsageError (never a
// crash), and every range that is added stays within one block of 65,536 addresses.
//
// Input: the arguments after the program name, separated by NUL bytes.
#include "cli/SweepOptions.h"
#include "fuzz/FuzzSupport.h"
#include "ranges/AddressText.h"

namespace {

using vantrel::fuzz::Require;

constexpr std::size_t kMostArguments = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = vantrel::fuzz::SplitAtNul(vantrel::fuzz::AsText(data, size), kMostArguments);
  arguments.insert(arguments.begin(), "vantrel-sweep");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  vantrel::SweepOptions options;
  try {
    options = vantrel::ParseSweepArguments(static_cast<int>(arguments.size()), argv.data());
  } catch (const vantrel::UsageError&) {
    return 0;
  }
  Require(options.echo.timeout.count() > 0 && options.echo.sendRate > 0 && options.echo.maxInFlight > 0,
          "accepted numbers are positive");
  vantrel::RangeList list;
  try {
    if (vantrel::AddRangeArguments(list, options.ranges)) return 0;  // refused with Add's message
  } catch (const vantrel::UsageError&) {
    return 0;
  }
  Require(list.Count() == static_cast<int>(options.ranges.size()), "every accepted range is one item");
  for (int i = 0; i < list.Count(); ++i) {
    const auto range = vantrel::ParseRangeEntry(list.Text(i));
    Require(range.Start() <= range.End(), "an added range does not run backwards");
    Require(range.Size() <= 65536, "an added range holds at most 65,536 addresses");
  }
  return 0;
}
