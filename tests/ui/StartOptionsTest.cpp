// What the window program does with its command line and environment before any window.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/StartOptions.h"

namespace vantrel::ui {
namespace {

// Runs ChooseStartAction over a table of command lines and environments and compares the action it
// returns. Each row brings its own arguments and a map in place of the environment, so the
// variables of the machine running the test have no effect. The rows fix the precedence: help
// beats version, both beat the display check, and -platform on the command line beats
// QT_QPA_PLATFORM.
TEST(StartOptions, HelpAndVersionWithoutADisplayAndNoDisplayRefusedPlainly) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;  // after the program's name
    std::map<std::string, std::string> environment;
    StartAction expected;
  } cases[] = {
      {"help, no display", {"--help"}, {}, StartAction::ShowHelp},
      {"short help among Qt options", {"-style", "Fusion", "-h"}, {}, StartAction::ShowHelp},
      {"help wins over version", {"--version", "--help"}, {}, StartAction::ShowHelp},
      {"version, no display", {"--version"}, {}, StartAction::ShowVersion},
      {"X display", {}, {{"DISPLAY", ":0"}}, StartAction::OpenWindow},
      {"Wayland display", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, StartAction::OpenWindow},
      {"no display", {}, {}, StartAction::NoDisplay},
      {"empty DISPLAY", {}, {{"DISPLAY", ""}}, StartAction::NoDisplay},
      {"xcb named, no display", {}, {{"QT_QPA_PLATFORM", "xcb"}}, StartAction::NoDisplay},
      {"offscreen needs none", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, StartAction::OpenWindow},
      {"platform with options", {}, {{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, StartAction::OpenWindow},
      {"-platform on the command line", {"-platform", "offscreen"}, {}, StartAction::OpenWindow},
      {"-platform wins over the environment",
       {"-platform", "xcb"},
       {{"QT_QPA_PLATFORM", "offscreen"}},
       StartAction::NoDisplay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words{"vantrel"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    // argv points into the strings held by words, so words must be complete before this loop. A
    // later insertion could reallocate the vector and leave the pointers dangling.
    for (std::string& word : words) argv.push_back(word.data());
    // A name missing from the map gives nullopt, so an unset DISPLAY stays distinct from an empty
    // one.
    const auto environment = [&](std::string_view name) -> std::optional<std::string> {
      const auto found = c.environment.find(std::string(name));
      return found != c.environment.end() ? std::optional<std::string>(found->second) : std::nullopt;
    };
    EXPECT_EQ(ChooseStartAction(argv, environment), c.expected);
  }
}

}  // namespace
}  // namespace vantrel::ui
