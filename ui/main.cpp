// Program entry: the privilege check (and the refusal of raised privileges), the application
// object, the start-up check, the main window, the event loop.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "io/Files.h"
#include "net/access/HelperLocation.h"
#include "net/link/LocalAddress.h"
#include "net/setup/SweepEngines.h"
#include "net/wire/Capabilities.h"
#include "settings/ProgramFiles.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/PrivilegeRefusal.h"
#include "ui/SaveFileDialog.h"
#include "ui/SessionEnd.h"
#include "ui/StartOptions.h"

namespace {

vantrel::ui::StartAction ChooseStart(int argc, char** argv) {
  const auto environment = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  return vantrel::ui::ChooseStartAction(std::span<char* const>(argv, static_cast<std::size_t>(argc)), environment);
}

// --help, --version and the lack of a display are answered before anything else, Qt included.
std::optional<int> AnswerWithoutWindow(int argc, char** argv) {
  using vantrel::ui::StartAction;
  switch (ChooseStart(argc, argv)) {
    case StartAction::ShowHelp:
      return std::fputs(vantrel::ui::UsageText().c_str(), stdout) < 0 ? 1 : 0;
    case StartAction::ShowVersion:
      return std::fputs(vantrel::ui::VersionText().c_str(), stdout) < 0 ? 1 : 0;
    case StartAction::NoDisplay:
      std::fputs(vantrel::ui::NoDisplayText().c_str(), stderr);
      return 1;
    case StartAction::OpenWindow:
      break;
  }
  return std::nullopt;
}

// A window loads plugins and libraries that its user's environment chooses (QT_PLUGIN_PATH, ...),
// so it must never run with more privilege than that user. Started set-user-ID, set-group-ID or
// with file capabilities, it gives them up for good before it reads or loads anything else
// (main), then says so on standard error and, where there is a display to show a box on, in its
// error box, and ends with status 1. Echoes that need a raw socket go through the helper, which alone may be
// given CAP_NET_RAW.
int RefuseRaisedPrivileges(int& argc, char** argv) {
  const std::filesystem::path folder = vantrel::ExecutableFolder();
  const std::filesystem::path program = folder / "vantrel";
  const std::filesystem::path helper = vantrel::FindIcmpHelper(folder);
  std::fprintf(stderr, "%s\n", vantrel::ui::PrivilegeRefusalLine(program, helper).c_str());
  if (ChooseStart(argc, argv) == vantrel::ui::StartAction::OpenWindow) {
    const vantrel::ui::VantrelApplication application(argc, argv);
    vantrel::ui::QtMessageBoxes boxes;
    vantrel::ui::ShowPrivilegeRefusal(boxes, program, helper);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (vantrel::StartedWithRaisedPrivileges()) {
      vantrel::GiveUpRaisedPrivileges();
      return RefuseRaisedPrivileges(argc, argv);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vantrel: %s\n", error.what());
    return 1;
  }
  if (const auto status = AnswerWithoutWindow(argc, argv)) return *status;
  std::filesystem::path folder;
  try {
    folder = vantrel::ExecutableFolder();
    // Run by root, the window still holds no capability; the helper it starts gains its own.
    vantrel::DropAllCapabilities(vantrel::BoundingSet::Keep);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vantrel: %s\n", error.what());
    return 1;
  }

  vantrel::ui::VantrelApplication application(argc, argv);
  vantrel::ui::QtMessageBoxes boxes;
  vantrel::ui::QtSaveFileDialog saveDialog;

  vantrel::SweepEngines engines = vantrel::SetUpSweep({.echo = {},
                                                       .names = vantrel::NameServiceSettings{},
                                                       .raw = vantrel::RawSocketSource::Helper,
                                                       .programFolder = folder});
  vantrel::ui::MainWindow window(vantrel::ui::MainWindowSeams{
      .boxes = boxes,
      .saveDialog = saveDialog,
      .prober = std::move(engines.prober),
      .resolver = std::move(engines.resolver),
      .networkReady = vantrel::CanOpenIpv4Sockets(),
      .localAddress = vantrel::GetLocalIPAddress,
      .settingsPath = vantrel::SettingsFilePath,
      .exportFolder = vantrel::ui::ExportStartFolder,
      .aboutFile = vantrel::AboutFilePath,
  });
  if (!window.Ready()) return 1;
  // Logout, shutdown and `kill` close the window as 終了 does, so the list is stored.
  const vantrel::ui::SessionEnd sessionEnd([&window] { window.close(); });
  window.show();
  return vantrel::ui::VantrelApplication::exec();
}
