/*
 * Decides from the arguments and environment alone what the program does at start, and supplies
 * the texts it prints when no window opens. ChooseStartAction checks help, then version, then
 * whether a window can be shown; ChosenPlatform gives it the platform name for that last step. The
 * environment comes in as a function, so nothing here reads the process's variables itself.
 */
#include "ui/StartOptions.h"

#include <array>

#include "version/Version.h"

namespace vantrel::ui {
namespace {

// Qt platforms that draw without a display server: into memory, onto a framebuffer or a
// remote-desktop protocol.
constexpr std::array<std::string_view, 7> kPlatformsWithoutDisplay = {"offscreen", "minimal", "minimalegl",  "vnc",
                                                                      "linuxfb",   "eglfs",   "vkkhrdisplay"};

// A variable that is set but empty counts as not set.
bool Set(const EnvironmentLookup& environment, std::string_view name) {
  const auto value = environment(name);
  return value && !value->empty();
}

// The platform the command line or the environment names; "-platform name:options" counts by name.
std::optional<std::string> ChosenPlatform(std::span<char* const> arguments, const EnvironmentLookup& environment) {
  std::optional<std::string> chosen;
  // The last -platform wins, and one with no word after it is ignored because the loop stops one
  // short of the end.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    if (word == "-platform" || word == "--platform") chosen = arguments[i + 1];
  }
  if (!chosen) chosen = environment("QT_QPA_PLATFORM");
  // Drops the options: "vnc:size=800x600" becomes "vnc". Without a colon, find gives npos and the
  // whole name stays.
  if (chosen) chosen = chosen->substr(0, chosen->find(':'));
  return chosen;
}

}  // namespace

StartAction ChooseStartAction(std::span<char* const> arguments, const EnvironmentLookup& environment) {
  bool version = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    // Help returns at once but version is only remembered, so "--version --help" still shows the
    // help.
    if (word == "--help" || word == "-h") return StartAction::ShowHelp;
    if (word == "--version") version = true;
  }
  if (version) return StartAction::ShowVersion;
  const auto platform = ChosenPlatform(arguments, environment);
  // A platform outside the list, such as "xcb", does not decide anything; the display variables
  // below do.
  if (platform && !platform->empty()) {
    for (const std::string_view free : kPlatformsWithoutDisplay)
      if (*platform == free) return StartAction::OpenWindow;
  }
  if (Set(environment, "DISPLAY") || Set(environment, "WAYLAND_DISPLAY")) return StartAction::OpenWindow;
  return StartAction::NoDisplay;
}

std::string UsageText() {
  return "Usage: vantrel [QT-OPTION]...\n"
         "Opens the Vantrel window: the saved IPv4 address ranges, a sweep of the ticked ones with\n"
         "ICMP echo requests, and the addresses that answer with their computer names.\n"
         "\n"
         "  -h, --help     this text\n"
         "      --version  the program's version\n"
         "\n"
         "Other options are Qt's own, for example -platform NAME and -style NAME.\n"
         "For a sweep from a terminal or a script, see vantrel-sweep --help.\n";
}

std::string VersionText() { return std::string("vantrel ") + kProgramVersion + "\n"; }

std::string NoDisplayText() {
  return "vantrel: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
         "run it in a desktop session, or see vantrel-sweep --help for sweeps without a window\n";
}

}  // namespace vantrel::ui
