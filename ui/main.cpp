// Program entry: the network session, the application object, the main window, the event loop.
#include "io/Files.h"
#include "net/EchoSweeper.h"
#include "net/HostNames.h"
#include "net/NetworkSession.h"
#include "settings/RangeStore.h"
#include "ui/Application.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
  vantrel::StartNetworkSession();
  vantrel::ui::VantrelApplication application(argc, argv);
  vantrel::ui::QtMessageBoxes boxes;
  vantrel::ui::QtSaveFileDialog saveDialog;
  application.SetMessageBoxes(&boxes);

  vantrel::ui::TForm1 form1(vantrel::ui::FormSeams{
      .boxes = boxes,
      .saveDialog = saveDialog,
      .prober = std::make_unique<vantrel::EchoSweeper>(),
      .resolver = std::make_unique<vantrel::SystemResolver>(),
      .winsockReady = vantrel::WinsockReady,
      .localAddress = vantrel::GetLocalIPAddress,
      .settingsPath = vantrel::SettingsFilePath,
      .executableFolder = vantrel::ExecutableFolder,
  });
  if (!form1.Ready()) return 1;
  form1.show();
  return vantrel::ui::VantrelApplication::exec();
}
