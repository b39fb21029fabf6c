#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/SweepOptions.h"
#include "net/echo/EchoSettings.h"
#include "ranges/AddressText.h"
#include "tests/ranges/AddRuleCases.h"

namespace vantrel {
namespace {

// How the command reports an argument that ranges/ cannot read (the forms themselves are
// tested with ParseRangeArgument in tests/ranges): one UsageError quoting the argument, and
// nothing added.
TEST(SweepOptions, ReportsArgumentsThatAreNoRange) {
  for (const char* text : {"", "abc", "1.2.3", "1.2.3.4-", "1.2.3.4-256", "1.2.3.4/33", "1.2.3.4/x", "1.2.3.4-1.2.3"}) {
    SCOPED_TRACE(text);
    RangeList list;
    try {
      AddRangeArguments(list, {text});
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("not an address range: \"") + text + "\"");
    }
    EXPECT_EQ(list.Count(), 0);
  }
}

// Every case of Add's rules, each as one "start-end" argument.
TEST(SweepOptions, AddRulesTable) {
  for (const testing::AddRuleCase& c : testing::ReadAddRuleCases()) {
    SCOPED_TRACE(c.name);
    const std::string argument = testing::TypedAsDotted(c.start) + "-" + testing::TypedAsDotted(c.end);
    RangeList list;
    const std::optional<std::string> refusal = AddRangeArguments(list, {argument});
    if (c.Refused()) {
      EXPECT_EQ(refusal, c.refusal);
      EXPECT_EQ(list.Count(), 0);
    } else {
      EXPECT_EQ(refusal, std::nullopt);
      ASSERT_EQ(list.Count(), 1);
      EXPECT_EQ(list.Text(0), c.entry);
      EXPECT_TRUE(list.Checked(0));
    }
  }
}

// What only the command's arguments have: several ranges, blocks and the short end form.
TEST(SweepOptions, AddRulesForSeveralArgumentsAndBlocks) {
  struct Case {
    const char* name;
    std::vector<std::string> ranges;
    std::optional<std::string> refusal;
    int items;
  };
  const Case cases[] = {
      {"accepted_in_order", {"10.0.0.9-10.0.0.10", "10.0.1.7"}, std::nullopt, 2},
      {"first_refusal_stops", {"10.0.0.1", "10.0.0.5-4", "10.0.0.1-10.1.0.0"}, "ＩＰアドレスの範囲が異常です。", 1},
      // A block wider than /16 is too large, even when its start is 0.0.0.0.
      {"block_of_everything", {"1.2.3.4/0"}, "ＩＰアドレスの範囲が大きすぎます。", 0},
      {"block_8", {"10.1.2.3/8"}, "ＩＰアドレスの範囲が大きすぎます。", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RangeList list;
    EXPECT_EQ(AddRangeArguments(list, c.ranges), c.refusal);
    EXPECT_EQ(list.Count(), c.items);
    for (int i = 0; i < list.Count(); ++i) EXPECT_TRUE(list.Checked(i));
  }
  RangeList list;
  AddRangeArguments(list, {"10.0.0.9-10"});
  EXPECT_EQ(list.Text(0), "10.0.0.9        - 10.0.0.10");
}

std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

TEST(SweepOptions, Options) {
  std::vector<std::string> words{
      "vantrel-sweep",  "-t",  "250",      "--rate=5000", "-w",         "64",      "-R", "0", "-n",
      "--name-timeout", "300", "--output", "out.txt",     "10.0.0.1-5", "10.0.0.9"};
  auto argv = Argv(words);
  const SweepOptions options = ParseSweepArguments(static_cast<int>(words.size()), argv.data());
  EXPECT_EQ(options.echo.timeout, std::chrono::milliseconds(250));
  EXPECT_EQ(options.echo.sendRate, 5000);
  EXPECT_EQ(options.echo.maxInFlight, 64);
  EXPECT_EQ(options.echo.retries, 0);
  EXPECT_FALSE(options.names);
  EXPECT_EQ(options.nameTimeout, std::chrono::milliseconds(300));
  EXPECT_EQ(options.output, std::filesystem::path("out.txt"));
  EXPECT_EQ(options.ranges, (std::vector<std::string>{"10.0.0.1-5", "10.0.0.9"}));
  EXPECT_FALSE(options.help);

  std::vector<std::string> defaults{"vantrel-sweep"};
  auto defaultArgv = Argv(defaults);
  const SweepOptions plain = ParseSweepArguments(1, defaultArgv.data());
  // The defaults users see in --help and the manual page, and rely on.
  EXPECT_EQ(plain.echo.timeout, std::chrono::milliseconds(1000));
  EXPECT_EQ(plain.echo.retries, 3);
  EXPECT_EQ(plain.echo.sendRate, 150000);
  EXPECT_EQ(plain.echo.maxInFlight, 65536);
  EXPECT_TRUE(plain.names);
  EXPECT_FALSE(plain.nameTimeout);
  EXPECT_FALSE(plain.output);
  EXPECT_TRUE(plain.ranges.empty());

  std::vector<std::string> version{"vantrel-sweep", "--version"};
  auto versionArgv = Argv(version);
  EXPECT_TRUE(ParseSweepArguments(2, versionArgv.data()).version);
  EXPECT_FALSE(plain.version);

  std::vector<std::string> longForm{"vantrel-sweep", "--retries=5", "10.0.0.1"};
  auto longArgv = Argv(longForm);
  EXPECT_EQ(ParseSweepArguments(static_cast<int>(longForm.size()), longArgv.data()).echo.retries, 5);

  for (std::vector<std::string> bad : {std::vector<std::string>{"s", "-t", "0"},
                                       {"s", "-t", "1x"},
                                       {"s", "-r"},
                                       {"s", "--bogus"},
                                       {"s", "-w", "-3"},
                                       {"s", "-R", "-1"},
                                       {"s", "--retries=21"},
                                       {"s", "-R", "two"},
                                       {"s", "-V"},
                                       {"s", "--name-timeout", "0"},
                                       {"s", "--name-timeout"}}) {
    SCOPED_TRACE(bad[1]);
    auto badArgv = Argv(bad);
    EXPECT_THROW(ParseSweepArguments(static_cast<int>(bad.size()), badArgv.data()), UsageError);
  }
}

// Options may follow the ranges, or stand between them, as GNU tools allow; "--" ends them, so
// that everything after it is a range (and refused as one when it is not).
TEST(SweepOptions, OptionsAfterAndBetweenRangesAndTheEndOfOptions) {
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> ranges;
    std::optional<std::filesystem::path> output;
    bool names;
  } cases[] = {
      {"after", {"s", "10.1.0.0/16", "-o", "hosts.txt"}, {"10.1.0.0/16"}, "hosts.txt", true},
      {"between", {"s", "10.0.0.1", "-n", "10.0.0.9", "--output=x.txt"}, {"10.0.0.1", "10.0.0.9"}, "x.txt", false},
      {"before_and_after", {"s", "-n", "10.0.0.1", "-o", "--"}, {"10.0.0.1"}, "--", false},
      {"double_dash", {"s", "-n", "--", "10.0.0.1", "-o", "y"}, {"10.0.0.1", "-o", "y"}, std::nullopt, false},
      {"double_dash_after_a_range", {"s", "10.0.0.1", "--", "-n"}, {"10.0.0.1", "-n"}, std::nullopt, true},
      {"double_dash_alone", {"s", "--"}, {}, std::nullopt, true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    auto argv = Argv(c.words);
    const SweepOptions options = ParseSweepArguments(static_cast<int>(c.words.size()), argv.data());
    EXPECT_EQ(options.ranges, c.ranges);
    EXPECT_EQ(options.output, c.output);
    EXPECT_EQ(options.names, c.names);
  }
}

// The message names the option that is wrong, as the user typed it.
TEST(SweepOptions, ErrorsNameTheRightThing) {
  const struct {
    const char* name;
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {"unknown_inside_a_group", {"s", "-n", "-t", "50", "-127.0.0.1"}, "unknown option: -1 (in \"-127.0.0.1\")"},
      {"unknown_alone", {"s", "-x"}, "unknown option: -x"},
      {"unknown_after_a_known_one", {"s", "-nx", "10.0.0.1"}, "unknown option: -x (in \"-nx\")"},
      {"unknown_long", {"s", "--bogus", "10.0.0.1"}, "unknown option: --bogus"},
      {"value_missing", {"s", "-n", "-r"}, "option -r needs a value"},
      {"value_missing_in_a_group", {"s", "-nt"}, "option -t needs a value"},
      {"value_missing_long", {"s", "--rate"}, "option --rate needs a value"},
      {"unknown_after_a_range", {"s", "10.0.0.1", "-x"}, "unknown option: -x"},
      {"value_missing_after_a_range", {"s", "10.0.0.1", "-t"}, "option -t needs a value"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    auto argv = Argv(c.words);
    try {
      ParseSweepArguments(static_cast<int>(c.words.size()), argv.data());
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace vantrel
