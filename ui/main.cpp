// Program entry: the privilege check, the application object, the start-up check, the main
// window, the event loop.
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

namespace {

// A window loads plugins and libraries that its user's environment chooses (QT_PLUGIN_PATH, ...),
// so it must never run with more privilege than that user: started set-user-ID, set-group-ID or
// with file capabilities, it refuses before Qt loads anything. Raw ICMP sockets come from the
// helper, which alone may be given CAP_NET_RAW.
bool RefuseRaisedPrivileges(const std::filesystem::path& folder) {
  if (!vantrel::StartedWithRaisedPrivileges()) return false;
  const std::string helper = vantrel::FindIcmpHelper(folder).string();
  std::fprintf(stderr,
               "vantrel: refusing to run with raised privileges (set-user-ID, set-group-ID or file capabilities): "
               "the window loads plugins its user's environment chooses. Remove them from the program "
               "(sudo setcap -r %s) and give CAP_NET_RAW to %s alone (sudo setcap cap_net_raw+ep %s).\n",
               (folder / "vantrel").string().c_str(), helper.c_str(), helper.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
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
