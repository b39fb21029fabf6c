// How the window copes with a whole /16 answering at once: the time until the scan ends, the
// longest stall of the event loop meanwhile (the largest gap between ticks of a 5 ms timer),
// scrolling through 65,536 rows, and resetting the table. A fake prober answers for every address,
// so nothing leaves the machine. Run offscreen: QT_QPA_PLATFORM=offscreen build/bin/window-bench [--names]
// --name-service asks the real name service for all 65,536 names (loopback addresses, and the name
// servers of resolv.conf): it runs only inside a testbed namespace (VANTREL_TESTBED set), as
// bench/names-bench.sh runs it.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/names/NameService.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"

namespace {

struct EveryAddressAnswers final : vantrel::Prober {
  vantrel::SweepSummary Sweep(std::span<const vantrel::Ipv4Address> addresses, std::stop_token stop,
                              const vantrel::OutcomeSink& report) override {
    for (std::size_t i = 0; i < addresses.size() && !stop.stop_requested(); ++i) report(i, true);
    return {};
  }
};

struct PrintedBoxes final : vantrel::ui::MessageBoxes {
  void ShowError(const std::string& text) override { std::printf("box: %s\n", text.c_str()); }
  void ShowException(const std::string& text) override { std::printf("box: %s\n", text.c_str()); }
  void ShowMessage(const std::string& text) override { std::printf("box: %s\n", text.c_str()); }
};

struct NoDialog final : vantrel::ui::SaveFileDialog {
  std::optional<std::filesystem::path> AskSavePath(QWidget*, const std::filesystem::path&) override { return {}; }
};

// Answers every query at once on the caller's thread.
struct MadeUpNames final : vantrel::NameResolver {
  void Resolve(vantrel::Ipv4Address address, std::stop_token, Done done) override {
    done("host-" + address.ToString());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool service = argc > 1 && std::strcmp(argv[1], "--name-service") == 0;
  const bool names = service || (argc > 1 && std::strcmp(argv[1], "--names") == 0);
  if (service && std::getenv("VANTREL_TESTBED") == nullptr) {
    std::fprintf(stderr, "window-bench: --name-service runs only inside a testbed namespace (VANTREL_TESTBED)\n");
    return 2;
  }
  vantrel::ui::VantrelApplication application(argc, argv);
  PrintedBoxes boxes;
  NoDialog dialog;
  QTemporaryDir folder;
  const std::filesystem::path path = folder.path().toStdString();
  std::unique_ptr<vantrel::NameResolver> resolver;
  if (service)
    resolver = vantrel::MakeNameResolver();
  else if (names)
    resolver = std::make_unique<MadeUpNames>();
  vantrel::ui::MainWindow window({.boxes = boxes,
                                  .saveDialog = dialog,
                                  .prober = std::make_unique<EveryAddressAnswers>(),
                                  .resolver = std::move(resolver),
                                  .networkReady = true,
                                  .localAddress = [] { return vantrel::Ipv4Address::FromOctets(127, 0, 0, 1); },
                                  .settingsPath = [path] { return path / "Kestrami.dat"; },
                                  .exportFolder = [path] { return path; },
                                  .aboutFile = [path] { return path / "readme.txt"; }});
  window.show();
  QApplication::processEvents();
  vantrel::RangeList& ranges = window.Ranges();
  auto& grid = *window.findChild<QTableView*>(QStringLiteral("resultsView"));
  ranges.Clear();
  ranges.Append("127.0.0.0       - 127.0.255.255");
  ranges.SetChecked(0, true);

  QElapsedTimer sinceTick;
  sinceTick.start();
  qint64 worstGap = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { worstGap = std::max(worstGap, sinceTick.restart()); });
  tick.start(5);
  QElapsedTimer scan;
  scan.start();
  auto& scanButton = *window.findChild<QPushButton*>(QStringLiteral("scanButton"));
  scanButton.click();
  while (!scanButton.isEnabled()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const qint64 scanMs = scan.elapsed();
  QApplication::processEvents();
  std::printf("names %s: %d rows, scan %lld ms, longest event-loop stall %lld ms\n",
              service ? "service"
              : names ? "on"
                      : "off",
              grid.model()->rowCount(), static_cast<long long>(scanMs), static_cast<long long>(worstGap));

  QElapsedTimer scrolling;
  scrolling.start();
  for (int step = 0; step < 50; ++step) {
    grid.verticalScrollBar()->setValue(step * 1300);
    grid.viewport()->repaint();
  }
  std::printf("50 scroll and repaint steps: %lld ms\n", static_cast<long long>(scrolling.elapsed()));
  return 0;
}
