// The window with the real echo engine and name service, inside the names testbed
// (tests/testbed/names-testbed.sh interop): real NetBIOS and multicast DNS peers, a hosts-file name and
// a silent host on the scanner's link. The grid must list exactly the testbed's expected names.
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "base/AddressRange.h"
#include "net/echo/EchoSweeper.h"
#include "net/names/NameService.h"
#include "ranges/AddressText.h"
#include "tests/ranges/RangeListItems.h"
#include "tests/support/Files.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"

namespace {

// Scans one range with the real prober and resolver and compares the grid with names prepared by
// the testbed. The testbed's folder, taken from an environment variable, supplies both the range
// to enter and the expected rows. The test enters that range as the only list entry, presses the
// scan button, waits for the button to be disabled and then enabled again, and compares both sides
// joined into one text.
QString Lines(const std::vector<std::string>& lines) {
  QString text;
  for (const auto& line : lines) text += QString::fromStdString(line) + QLatin1Char('\n');
  return text;
}

}  // namespace

class WindowNamesTest : public QObject {
  Q_OBJECT

 private slots:
  void gridShowsTheNamesThePeersGive() {
    const QByteArray testbed = qgetenv("VANTREL_TESTBED");
    QVERIFY2(!testbed.isEmpty(), "run inside tests/testbed/names-testbed.sh run interop");
    const std::string folder = testbed.toStdString();
    const std::string range = vantrel::testing::ReadLines(folder + "/range").at(0);  // "a.b.c.d-a.b.c.e"
    const auto hyphen = range.find('-');
    const vantrel::AddressRange addresses(vantrel::ParseIpv4Address(range.substr(0, hyphen)),
                                          vantrel::ParseIpv4Address(range.substr(hyphen + 1)));
    std::vector<std::string> expected = vantrel::testing::ReadLines(folder + "/expected.csv");
    expected.erase(expected.begin());  // the header

    // The folder, boxes and dialog are declared before the window that uses them, so they are
    // destroyed after it.
    QTemporaryDir settingsFolder;
    vantrel::testing::RecordingBoxes boxes;
    vantrel::testing::AnsweringDialog dialog;
    const std::filesystem::path exeFolder(settingsFolder.path().toStdString());
    vantrel::ui::MainWindow window(vantrel::ui::MainWindowSeams{
        .boxes = boxes,
        .saveDialog = dialog,
        .prober = std::make_unique<vantrel::EchoSweeper>(),
        .resolver = std::make_unique<vantrel::NameService>(),
        .networkReady = true,
        .localAddress = [] { return vantrel::Ipv4Address::FromOctets(127, 0, 0, 1); },
        .settingsPath = [exeFolder] { return exeFolder / "Kestrami.dat"; },
        .exportFolder = [exeFolder] { return exeFolder; },
        .aboutFile = [exeFolder] { return exeFolder / "readme.txt"; },
    });
    vantrel::testing::ShowAndActivate(window);
    vantrel::testing::FillList(window.Ranges(), {vantrel::RangeEntryText(addresses) + "*"}, 0);

    auto* scan = window.findChild<QPushButton*>(QStringLiteral("scanButton"));
    QVERIFY(scan != nullptr);
    QTest::mouseClick(scan, Qt::LeftButton);
    // The scan ends once every name has settled; 表示 comes back then.
    QTRY_VERIFY_WITH_TIMEOUT(!scan->isEnabled(), 2000);
    // This wait works only after the one above has seen the button disabled. Otherwise the enabled
    // state from before the scan would satisfy it at once and unfinished rows would be compared.
    QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), 30000);
    // The message tests for an empty list itself, because front() must not be called on one.
    QVERIFY2(boxes.shown.empty(), boxes.shown.empty() ? "" : boxes.shown.front().text.c_str());

    const QAbstractItemModel& model = *window.findChild<QTableView*>(QStringLiteral("resultsView"))->model();
    std::vector<std::string> rows;
    for (int row = 0; row < model.rowCount(); ++row)
      rows.push_back(
          (model.index(row, 0).data().toString() + "," + model.index(row, 1).data().toString()).toStdString());
    QCOMPARE(Lines(rows), Lines(expected));
  }
};

VANTREL_UI_TEST_MAIN(WindowNamesTest)
#include "WindowNamesTest.moc"
