// Program entry: the privilege check, the application object, the start-up check, the main
// window, the event loop.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/Files.h"
#include "net/access/Capabilities.h"
#include "net/access/IcmpHelperProtocol.h"
#include "net/access/NetworkSession.h"
#include "net/access/RawSockets.h"
#include "net/echo/EchoSettings.h"
#include "net/echo/EchoSweeper.h"
#include "net/link/LocalAddress.h"
#include "net/names/NameService.h"
#include "settings/ProgramFiles.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"
#include "ui/SaveFileDialog.h"
#include "ui/SessionEnd.h"
#include "ui/StartOptions.h"

namespace {

// A window loads plugins and libraries that its user's environment chooses (QT_PLUGIN_PATH, ...),
// so it must never run with more privilege than that user: started set-user-ID, set-group-ID or
// with file capabilities, it refuses before Qt loads anything. Raw ICMP sockets come from the
// helper, which alone may be given CAP_NET_RAW.
bool RefuseRaisedPrivileges(const std::filesystem::path& folder) {
  if (!vantrel::StartedWithRaisedPrivileges()) return false;
  const std::string helper = (folder / vantrel::kIcmpHelperName).string();
  std::fprintf(stderr,
               "vantrel: refusing to run with raised privileges (set-user-ID, set-group-ID or file capabilities): "
               "the window loads plugins its user's environment chooses. Remove them from the program "
               "(sudo setcap -r %s) and give CAP_NET_RAW to %s alone (sudo setcap cap_net_raw+ep %s).\n",
               (folder / "vantrel").string().c_str(), helper.c_str(), helper.c_str());
  return true;
}

// --help, --version and the lack of a display are answered before anything else, Qt included.
std::optional<int> AnswerWithoutWindow(int argc, char** argv) {
  using vantrel::ui::StartAction;
  const auto environment = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  switch (vantrel::ui::ChooseStartAction(std::span<char* const>(argv, static_cast<std::size_t>(argc)), environment)) {
    case StartAction::ShowHelp: return std::fputs(vantrel::ui::UsageText().c_str(), stdout) < 0 ? 1 : 0;
    case StartAction::ShowVersion: return std::fputs(vantrel::ui::VersionText().c_str(), stdout) < 0 ? 1 : 0;
    case StartAction::NoDisplay: std::fputs(vantrel::ui::NoDisplayText().c_str(), stderr); return 1;
    case StartAction::OpenWindow: break;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = AnswerWithoutWindow(argc, argv)) return *status;
  std::filesystem::path folder;
  try {
    folder = vantrel::ExecutableFolder();
    if (RefuseRaisedPrivileges(folder)) return 1;
    // Run by root, the window still holds no capability; the helper it starts gains its own.
    vantrel::DropAllCapabilities(vantrel::BoundingSet::Keep);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vantrel: %s\n", error.what());
    return 1;
  }

  vantrel::ui::VantrelApplication application(argc, argv);
  vantrel::ui::QtMessageBoxes boxes;
  vantrel::ui::QtSaveFileDialog saveDialog;

  vantrel::ui::MainWindow window(vantrel::ui::MainWindowSeams{
      .boxes = boxes,
      .saveDialog = saveDialog,
      .prober = std::make_unique<vantrel::EchoSweeper>(
          vantrel::EchoSettings{}, vantrel::RawSockets::ThroughHelper(folder / vantrel::kIcmpHelperName)),
      .resolver = vantrel::MakeNameResolver(),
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
