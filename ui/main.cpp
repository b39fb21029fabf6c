// Program entry: the privilege check (and the refusal of raised privileges), the application
// object, the start-up check, the main window, the event loop.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "io/Files.h"
#include "net/access/Capabilities.h"
#include "net/access/HelperLocation.h"
#include "net/access/NetworkSession.h"
#include "net/access/RawSockets.h"
#include "net/echo/EchoSettings.h"
#include "net/echo/EchoSweeper.h"
#include "net/link/LocalAddress.h"
#include "net/names/NameService.h"
#include "settings/ProgramFiles.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/PrivilegeRefusal.h"

namespace {

// A window loads plugins and libraries that its user's environment chooses (QT_PLUGIN_PATH, ...),
// so it must never run with more privilege than that user. Started set-user-ID, set-group-ID or
// with file capabilities, it gives them up for good before Qt loads anything, and only then says
// so, on standard error and in its error box, and ends. Raw ICMP sockets come from the helper,
// which alone may be given CAP_NET_RAW.
bool RefuseRaisedPrivileges(int& argc, char** argv, const std::filesystem::path& folder) {
  if (!vantrel::StartedWithRaisedPrivileges()) return false;
  vantrel::GiveUpRaisedPrivileges();
  const std::filesystem::path program = folder / "vantrel";
  const std::filesystem::path helper = vantrel::FindIcmpHelper(folder);
  std::fprintf(stderr, "%s\n", vantrel::ui::PrivilegeRefusalLine(program, helper).c_str());
  const vantrel::ui::VantrelApplication application(argc, argv);
  vantrel::ui::QtMessageBoxes boxes;
  vantrel::ui::ShowPrivilegeRefusal(boxes, program, helper);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder;
  try {
    folder = vantrel::ExecutableFolder();
    if (RefuseRaisedPrivileges(argc, argv, folder)) return 1;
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
          vantrel::EchoSettings{}, vantrel::RawSockets::ThroughHelper(vantrel::FindIcmpHelper(folder))),
      .resolver = vantrel::MakeNameResolver(),
      .networkReady = vantrel::CanOpenIpv4Sockets(),
      .localAddress = vantrel::GetLocalIPAddress,
      .settingsPath = vantrel::SettingsFilePath,
      .executableFolder = vantrel::ExecutableFolder,
      .aboutFile = vantrel::AboutFilePath,
  });
  if (!window.Ready()) return 1;
  window.show();
  return vantrel::ui::VantrelApplication::exec();
}
