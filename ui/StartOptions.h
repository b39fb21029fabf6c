// What `vantrel` does with its command line before any window: --help and --version answer on
// standard output, and with no display to open a window on it says so in one line, rather than
// letting Qt abort. Everything else on the command line is Qt's (-platform, -style, ...).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::ui {

enum class StartAction { OpenWindow, ShowHelp, ShowVersion, NoDisplay };

// The value of an environment variable, nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

// --help or -h, then --version, wins wherever it stands; otherwise NoDisplay when the platform Qt
// would use (-platform NAME, else QT_QPA_PLATFORM, else the desktop's) needs a display server and
// neither DISPLAY nor WAYLAND_DISPLAY names one.
StartAction ChooseStartAction(std::span<char* const> arguments, const EnvironmentLookup& environment);

std::string UsageText();
std::string VersionText();
// The line for standard error when there is no display.
std::string NoDisplayText();

}  // namespace vantrel::ui
