// The window with the real echo engine, set up as the program sets it up (the helper beside it,
// else datagram ICMP), inside the edge testbed (tests/cli/sweep-edges.sh): an unroutable range, a
// range that ends on its subnet's broadcast address, and a live address. The scan must come back
// to the idle caption with the live host listed and no box.
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "io/Files.h"
#include "net/access/HelperLocation.h"
#include "net/access/RawSockets.h"
#include "net/echo/EchoSweeper.h"
#include "tests/ranges/RangeListItems.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"

class WindowEdgesTest : public QObject {
  Q_OBJECT

 private slots:
  void everyRangeIsSweptAndTheWindowComesBack() {
    QTemporaryDir settingsFolder;
    vantrel::testing::RecordingBoxes boxes;
    vantrel::testing::AnsweringDialog dialog;
    const std::filesystem::path exeFolder(settingsFolder.path().toStdString());
    vantrel::ui::MainWindow window(vantrel::ui::MainWindowSeams{
        .boxes = boxes,
        .saveDialog = dialog,
        .prober = std::make_unique<vantrel::EchoSweeper>(
            vantrel::EchoSettings{},
            vantrel::RawSockets::ThroughHelper(vantrel::FindIcmpHelper(vantrel::ExecutableFolder()))),
        .resolver = nullptr,
        .networkReady = true,
        .localAddress = [] { return vantrel::Ipv4Address::FromOctets(127, 0, 0, 1); },
        .settingsPath = [exeFolder] { return exeFolder / "Kestrami.dat"; },
        .exportFolder = [exeFolder] { return exeFolder; },
        .aboutFile = [exeFolder] { return exeFolder / "readme.txt"; },
    });
    vantrel::testing::ShowAndActivate(window);
    vantrel::testing::FillList(
        window.Ranges(),
        {"198.19.9.0      - 198.19.9.255*", "198.18.63.250   - 198.18.63.255*", "198.18.60.7     - 198.18.60.7*"}, 0);

    auto* scan = window.findChild<QPushButton*>(QStringLiteral("scanButton"));
    QVERIFY(scan != nullptr);
    QTest::mouseClick(scan, Qt::LeftButton);
    QCOMPARE(window.windowTitle(), QStringLiteral("Vantrel－検索中"));
    // Each range takes about its one-second time-out; a window still searching after 20 s waits
    // for something that never comes.
    QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), 20000);
    QCOMPARE(window.windowTitle(), QStringLiteral("Vantrel"));
    QVERIFY2(boxes.shown.empty(), boxes.shown.empty() ? "" : boxes.shown.front().text.c_str());

    const QAbstractItemModel& model = *window.findChild<QTableView*>(QStringLiteral("resultsView"))->model();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("198.18.60.7"));
  }
};

VANTREL_UI_TEST_MAIN(WindowEdgesTest)
#include "WindowEdgesTest.moc"
