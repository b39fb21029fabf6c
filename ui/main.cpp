// Program entry: the application object, the start-up check, the main window, the event loop.
#include "io/Files.h"
#include "net/EchoSweeper.h"
#include "net/HostNames.h"
#include "net/NetworkSession.h"
#include "net/SystemNameResolver.h"
#include "ranges/AddressText.h"
#include "settings/RangeStore.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"

int main(int argc, char** argv) {
  vantrel::ui::VantrelApplication application(argc, argv);
  vantrel::ui::QtMessageBoxes boxes;
  vantrel::ui::QtSaveFileDialog saveDialog;
  application.SetMessageBoxes(&boxes);

  vantrel::ui::MainWindow window(vantrel::ui::MainWindowSeams{
      .boxes = boxes,
      .saveDialog = saveDialog,
      .prober = std::make_unique<vantrel::EchoSweeper>(),
      .resolver = std::make_unique<vantrel::SystemNameResolver>(),
      .networkReady = vantrel::CanOpenIpv4Sockets(),
      .localAddress = [] { return vantrel::ParseIpv4Address(vantrel::GetLocalIPAddress()); },
      .settingsPath = vantrel::SettingsFilePath,
      .executableFolder = vantrel::ExecutableFolder,
  });
  if (!window.Ready()) return 1;
  window.show();
  return vantrel::ui::VantrelApplication::exec();
}
