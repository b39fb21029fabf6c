#include "cli/SweepOptions.h"

#include <getopt.h>

#include <limits>
#include <string_view>
#include <variant>

#include "net/names/NameService.h"
#include "ranges/AddressText.h"
#include "ranges/RangeEditing.h"
#include "version/Version.h"

namespace vantrel {
namespace {

// getopt_long's code for --version, which has no short form.
constexpr int kVersionCode = 256;

int PositiveNumber(const char* text, const char* option) {
  const auto value = DecimalInRange(text, 1, std::numeric_limits<int>::max());
  if (!value)
    throw UsageError(std::string("option ") + option + " needs a positive whole number, not \"" + text + "\"");
  return *value;
}

int RetryCount(const char* text) {
  const auto value = DecimalInRange(text, 0, EchoSettings::kMostRetries);
  if (!value)
    throw UsageError("option -R needs a whole number from 0 to " + std::to_string(EchoSettings::kMostRetries) +
                     ", not \"" + text + "\"");
  return *value;
}

// The option as the user typed it: "-x" for a short one, "--name" for a long one. GNU getopt moves
// optind past a word only once it is done with it, so the word holding the option is the one
// optind pointed at before the call (`word`).
std::string TypedOption(char** argv, int word) {
  const std::string text = argv[word];
  if (text.rfind("--", 0) == 0) return text.substr(0, text.find('='));
  return std::string("-") + static_cast<char>(optopt);
}

[[noreturn]] void ThrowOptionError(int code, char** argv, int word) {
  const std::string option = TypedOption(argv, word);
  if (code == ':') throw UsageError("option " + option + " needs a value");
  std::string message = "unknown option: " + option;
  // A short option inside a longer word ("-127.0.0.1", "-nx"): name the word too.
  if (option.rfind("--", 0) != 0 && argv[word] != option) message += " (in \"" + std::string(argv[word]) + "\")";
  throw UsageError(message);
}

// Every form that ranges/ cannot read gets the same message, quoting the argument.
RangeArgument RangeArgumentOrUsageError(const std::string& text) {
  const auto parsed = ParseRangeArgument(text);
  if (const auto* range = std::get_if<RangeArgument>(&parsed)) return *range;
  throw UsageError("not an address range: \"" + text + "\"");
}

// Blocks wider than /16 hold more than one range may; Add would see only their blank start.
constexpr int kWidestBlock = 16;

}  // namespace

std::optional<std::string> AddRangeArguments(RangeList& list, const std::vector<std::string>& ranges) {
  for (const std::string& text : ranges) {
    const RangeArgument values = RangeArgumentOrUsageError(text);
    if (values.prefixLength && *values.prefixLength < kWidestBlock)
      return std::string(RefusalMessage(AddRefusal::RangeTooLarge));
    if (const auto refusal = AddRange(list, values.start, values.end)) return std::string(RefusalMessage(*refusal));
  }
  return std::nullopt;
}

SweepOptions ParseSweepArguments(int argc, char** argv) {
  static const option kLongOptions[] = {
      {"timeout", required_argument, nullptr, 't'},      {"rate", required_argument, nullptr, 'r'},
      {"in-flight", required_argument, nullptr, 'w'},    {"no-names", no_argument, nullptr, 'n'},
      {"output", required_argument, nullptr, 'o'},       {"help", no_argument, nullptr, 'h'},
      {"retries", required_argument, nullptr, 'R'},      {"version", no_argument, nullptr, kVersionCode},
      {"name-timeout", required_argument, nullptr, 'N'}, {nullptr, 0, nullptr, 0}};
  SweepOptions options;
  optind = 0;  // a fresh scan of argv also when called more than once (tests)
  opterr = 0;
  // Options may stand before, between and after the ranges, as with GNU tools; "--" ends them.
  // getopt ("+": in order, nothing moved) stops at each range, which is taken here before it goes
  // on; `word` is the word getopt starts from in each call.
  for (int word = 1;; word = optind) {
    const int code = getopt_long(argc, argv, "+:t:r:w:R:no:h", kLongOptions, nullptr);
    if (code == -1) {
      if (optind >= argc) break;
      if (optind == word + 1 && std::string_view(argv[word]) == "--") {
        for (int i = optind; i < argc; ++i) options.ranges.emplace_back(argv[i]);
        break;
      }
      options.ranges.emplace_back(argv[optind++]);
      continue;
    }
    switch (code) {
      case 't':
        options.echo.timeout = std::chrono::milliseconds(PositiveNumber(optarg, "-t"));
        break;
      case 'r':
        options.echo.sendRate = PositiveNumber(optarg, "-r");
        break;
      case 'w':
        options.echo.maxInFlight = PositiveNumber(optarg, "-w");
        break;
      case 'R':
        options.echo.retries = RetryCount(optarg);
        break;
      case 'n':
        options.names = false;
        break;
      case 'o':
        options.output = optarg;
        break;
      case 'N':
        options.nameTimeout = std::chrono::milliseconds(PositiveNumber(optarg, "--name-timeout"));
        break;
      case 'h':
        options.help = true;
        break;
      case kVersionCode:
        options.version = true;
        break;
      default:  // ':' for a missing value, '?' for an unknown option
        ThrowOptionError(code, argv, word);
    }
  }
  return options;
}

std::string SweepUsage() {
  const EchoSettings defaults;
  const NameServiceSettings names;
  return "Usage: vantrel-sweep [options] [RANGE ...] [options]\n"
         "Sends ICMP echo requests to every address of the ranges and lists the addresses that\n"
         "answer, with their computer names, as \"address,name\" lines after a header line.\n"
         "Options may come before or after the ranges; \"--\" ends them.\n"
         "\n"
         "RANGE: \"192.168.0.1 - 192.168.0.254\", 192.168.0.1-192.168.0.254, 192.168.0.1-254,\n"
         "       192.168.0.7, or 192.168.0.0/24 (no larger than /16). A range keeps its first two\n"
         "       octets. Without RANGE: the checked ranges of the stored list (Kestrami.dat beside\n"
         "       the program, or ~/.config/vantrel/ for an installed one), in list order.\n"
         "\n"
         "Options:\n"
         "  -t, --timeout MS     how long each address has to answer (default " +
         std::to_string(defaults.timeout.count()) +
         ")\n"
         "  -r, --rate PPS       echo requests per second (default " +
         std::to_string(defaults.sendRate) +
         ")\n"
         "  -w, --in-flight N    echo requests awaiting an answer, at most (default " +
         std::to_string(defaults.maxInFlight) +
         ")\n"
         "  -R, --retries N      ask a silent address again up to N times within the time-out;\n"
         "                       0: exactly one echo request per address (default " +
         std::to_string(defaults.retries) +
         ")\n"
         "  -n, --no-names       no name lookups\n"
         "  --name-timeout MS    how long DNS, NetBIOS and multicast DNS each have to give a name\n"
         "                       (default: DNS " +
         std::to_string(names.dnsTimeout.count()) + ", NetBIOS and multicast DNS " +
         std::to_string(names.netBiosTimeout.count()) +
         ")\n"
         "  -o, --output FILE    write the list to FILE in CP932 with CR LF line ends\n"
         "  -h, --help           this text\n"
         "      --version        the program's version\n"
         "\n"
         "Ranges on the local link: large ones are much faster through vantrel-icmp-helper (or as\n"
         "root), which asks ARP itself. Over the unprivileged ICMP socket alone, every address needs\n"
         "an entry in the kernel's neighbour table first (1,024 by default for the whole machine;\n"
         "a live host's is kept about 30 s), and the sweep keeps to the room left in it so that no\n"
         "host is missed: once it is full, new addresses go only as fast as the kernel lets entries\n"
         "go, far slower than through the helper.\n"
         "\n"
         "Exit status: 0 done, 1 error (also when the rows cannot be written), 2 bad arguments or\n"
         "range, 130/143/129 stopped by SIGINT/SIGTERM/SIGHUP (the rows found so far are written).\n";
}

std::string SweepVersion() { return std::string("vantrel-sweep ") + kProgramVersion + "\n"; }

}  // namespace vantrel
