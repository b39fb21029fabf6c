// The main window through its real widgets, found by their object names, with a fake prober and
// resolver, temporary files, and recording boxes and save dialog.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <memory>

#include "base/UniqueFd.h"
#include "net/echo/EchoSweeper.h"
#include "net/names/NameService.h"
#include "ranges/RangeList.h"
#include "settings/RangeStore.h"
#include "tests/ranges/AddRuleCases.h"
#include "tests/ranges/RangeListItems.h"
#include "tests/scan/ScanFakes.h"
#include "tests/support/Files.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/AddressEntryField.h"
#include "ui/MainWindow.h"
#include "ui/RangeListView.h"
#include "ui/SaveFileDialog.h"
#include "ui/SessionEnd.h"
#include "ui/TabStrip.h"

namespace fs = std::filesystem;
using vantrel::RangeList;
using vantrel::testing::AnsweringDialog;
using vantrel::testing::FakeProber;
using vantrel::testing::FakeResolver;
using vantrel::testing::ReadBytes;
using vantrel::testing::RecordingBoxes;
using vantrel::testing::WriteBytes;
using vantrel::ui::AddressEntryField;
using vantrel::ui::MainWindow;
using vantrel::ui::RangeListView;
using vantrel::ui::TabStrip;

namespace {

// Drives the main window by clicks and keys and checks what the widgets, the settings file, the
// exported file and the recorded boxes then show. Except for the test of the save dialog's own
// set-up, each test builds a Rig, which creates a MainWindow with its outside dependencies passed
// in. A scan test then shows the window, sets the fake prober's live addresses, fills the range
// list and presses the scan button; Commands and Rows condense the result into comparable values.
// Settings and readme.txt must be written after the Rig exists but before Show, which loads them.
constexpr char kLocalEntry[] = "127.0.0.1       - 127.0.0.1";
constexpr char kMissingAbout[] = "　所定のファイルが見つからないため表示できません。";
// Said under a load error: the save on close keeps the file it could not read.
const std::string kBackupNote = "読み込めなかった設定ファイルは、終了時に Kestrami.dat.bak として残します。";
// The export's header line in CP932.
const std::string kHeaderCp932 =
    "\x82\x68\x82\x6f\x83\x41\x83\x68\x83\x8c\x83\x58,"              // ＩＰアドレス
    "\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5b\x83\x5e\x96\xbc\r\n";  // コンピュータ名

// The three command buttons and the caption as one value, so a check also catches a button out of
// step with the others. The defaulted comparison covers each member, so a field added here is
// compared without further work; toString below needs it added by hand.
struct CommandState {
  bool scan, abort, exportEnabled;
  QString caption;
  bool operator==(const CommandState&) const = default;
};

// QCOMPARE finds this overload through the argument's namespace and prints a mismatch with it. Qt
// Test releases the result with delete[], so it has to come from QTest::toString and not point
// into a temporary string.
char* toString(const CommandState& state) {
  return QTest::toString(QStringLiteral("scan %1 abort %2 export %3 caption %4")
                             .arg(state.scan)
                             .arg(state.abort)
                             .arg(state.exportEnabled)
                             .arg(state.caption));
}

// The only state with export disabled while no scan is running. Once a scan has been started the
// window does not come back here: an aborted scan, and one that fails on an unreadable range, end
// in kAfterScan too.
const CommandState kBeforeFirstScan{true, false, false, QStringLiteral("Vantrel")};
const CommandState kScanning{false, true, false, QStringLiteral("Vantrel－検索中")};
const CommandState kAfterScan{true, false, true, QStringLiteral("Vantrel")};

// One window with everything it reaches outside itself replaced.
struct Rig {
  QTemporaryDir folder;
  RecordingBoxes boxes;
  AnsweringDialog dialog;
  // Borrowed: the window owns the prober, so this is valid only while the window lives. It is null
  // when the Rig was given a real prober, and such a test must not touch it.
  FakeProber* prober = nullptr;
  std::unique_ptr<MainWindow> window;
  // The window asks for this path through a callback that reads the member each time, so a test
  // can still redirect the save after the settings have been loaded.
  fs::path settingsFile;  // Kestrami.dat in the temporary folder unless a test changes it

  // `realProber`: sweep with it instead of the fake prober; `realResolver`: look names up with it
  // instead of the fake resolver.
  explicit Rig(bool networkReady = true, std::map<std::string, std::string> names = {},
               std::unique_ptr<vantrel::Prober> realProber = nullptr,
               std::unique_ptr<vantrel::NameResolver> realResolver = nullptr) {
    auto fakeProber = std::make_unique<FakeProber>();
    // Taken before the move below, which leaves fakeProber null.
    prober = fakeProber.get();
    std::unique_ptr<vantrel::Prober> sweeper = std::move(fakeProber);
    // Assigning the real prober destroys the fake one, so the borrowed pointer has to be cleared
    // with it.
    if (realProber) {
      sweeper = std::move(realProber);
      prober = nullptr;
    }
    const fs::path exeFolder = Folder();
    settingsFile = exeFolder / "Kestrami.dat";
    window = std::make_unique<MainWindow>(vantrel::ui::MainWindowSeams{
        .boxes = boxes,
        .saveDialog = dialog,
        .prober = std::move(sweeper),
        .resolver = realResolver ? std::move(realResolver) : std::make_unique<FakeResolver>(std::move(names)),
        .networkReady = networkReady,
        .localAddress = [] { return vantrel::Ipv4Address::FromOctets(127, 0, 0, 1); },
        .settingsPath = [this] { return settingsFile; },
        .exportFolder = [exeFolder] { return exeFolder; },
        .aboutFile = [exeFolder] { return exeFolder / "readme.txt"; },
    });
    // Checks every change of the results model; it goes with the model.
    QAbstractItemModel* model = Grid().model();
    // With QtTest reporting, a broken rule of the model interface, such as a wrong row count
    // around an insertion, fails the test that is running.
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
  }
  // The window has to go first. settingsFile is declared after window, so plain member order would
  // destroy the path while the window, whose callback reads it, still exists.
  ~Rig() { window.reset(); }
  // The settingsPath callback captures this, so a copy or a move would leave the window reading
  // the path of the wrong Rig. Deleting the copy operations also keeps the compiler from
  // generating moves.
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // The window's widget of that name; ends the run when there is none.
  template <typename T = QWidget>
  T& Get(const char* name) const {
    T* widget = window->findChild<T*>(QString::fromLatin1(name));
    // QVERIFY cannot be used here: on failure it returns without a value, and this method must
    // return a reference. qFatal ends the program instead.
    if (widget == nullptr) qFatal("the window has no %s named \"%s\"", T::staticMetaObject.className(), name);
    return *widget;
  }
  QPushButton& Button(const char* name) const { return Get<QPushButton>(name); }
  QTableView& Grid() const { return Get<QTableView>("resultsView"); }
  RangeListView& View() const { return Get<RangeListView>("rangeList"); }
  // The window's live list, not a copy: what a test changes here is what the next scan covers and
  // the next save writes.
  RangeList& List() const { return window->Ranges(); }
  QWidget& Page(int index) const {
    // In the order of the tabs, so one index serves both Page and ClickTab: 1 is the range page in
    // either.
    static constexpr const char* kPages[] = {"resultsPage", "rangePage", "versionPage", "aboutPage"};
    return Get(kPages[index]);
  }

  fs::path Folder() const { return fs::path(folder.path().toStdString()); }
  void Show() { vantrel::testing::ShowAndActivate(*window); }
  void Click(const char* button) { QTest::mouseClick(&Button(button), Qt::LeftButton); }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes.shown) texts.push_back(box.text);
    return texts;
  }
  CommandState Commands() const {
    return {Button("scanButton").isEnabled(), Button("abortButton").isEnabled(), Button("exportButton").isEnabled(),
            window->windowTitle()};
  }
  // The grid's rows as "address,name".
  std::vector<std::string> Rows() const {
    // An empty grid does not give an empty result. The model keeps one blank row, which reads as
    // ",".
    const QAbstractItemModel& model = *Grid().model();
    std::vector<std::string> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
      rows.push_back(
          (model.index(row, 0).data().toString() + "," + model.index(row, 1).data().toString()).toStdString());
    }
    return rows;
  }
  void ClickTab(int index) {
    auto& tabs = Get<TabStrip>("tabStrip");
    // Clicks the middle of the tab's rectangle, so the strip's own mouse handling is tested
    // instead of its index being set directly.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(index).center());
  }
  // Types into the two address fields of the range page.
  void EnterAddresses(const char* start, const char* end) {
    // TypeKeys sends each key to whichever widget has the focus, so the range page has to be in
    // front and each field focused just before its own text.
    ClickTab(1);
    Get<AddressEntryField>("startAddress").setFocus(Qt::TabFocusReason);
    vantrel::testing::TypeKeys(start);
    Get<AddressEntryField>("endAddress").setFocus(Qt::TabFocusReason);
    vantrel::testing::TypeKeys(end);
  }
  void ScanAndWait() {
    // The click has already switched the window to kScanning when it returns, so a repeated scan
    // cannot be mistaken for finished because of the state the previous one left. With an empty
    // list there is nothing to wait for.
    Click("scanButton");
    QTRY_COMPARE_WITH_TIMEOUT(Commands(), kAfterScan, 10000);
  }
};

}  // namespace

namespace QTest {
// A vector of strings belongs to namespace std, so an overload beside the tests would not be found
// the way the one for CommandState is. The specialisation has to stand before the first QCOMPARE
// of such vectors, which would otherwise use the general template.
template <>
char* toString(const std::vector<std::string>& values) {
  QStringList texts;
  for (const auto& value : values) texts << QString::fromStdString(value);
  return QTest::toString(texts.join(QStringLiteral(" | ")));
}
}  // namespace QTest

// Qt Test runs the private slots one after another on a single object. A slot whose name ends in
// _data fills a table, and the slot without the ending then runs once for each row. The class has
// no fields: a test's state lives in its local Rig, so tests do not depend on their order.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Bounds are relative to the parent widget. The export button at 24,216 on a page at 16,32
  // therefore lies at 40,248 in the window.
  void widgetsHaveTheirPlacesAndTexts_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, const char* parent, QRect bounds, const char* text) {
      // The row's name is also the widget's object name: the test reads it back with
      // currentDataTag to find the widget.
      QTest::newRow(name) << QString::fromLatin1(parent) << bounds << QString::fromUtf8(text);
    };
    row("tabStrip", "mainWindow", {8, 8, 401, 273}, "");
    row("resultsPage", "mainWindow", {16, 32, 385, 241}, "");
    row("resultsView", "resultsPage", {8, 16, 369, 193}, "");
    row("exportButton", "resultsPage", {24, 216, 89, 25}, "テキスト出力");
    row("scanButton", "resultsPage", {176, 216, 57, 25}, "表示");
    row("abortButton", "resultsPage", {240, 216, 57, 25}, "中止");
    row("exitButton", "resultsPage", {312, 216, 57, 25}, "終了");
    row("rangePage", "mainWindow", {16, 32, 385, 241}, "");
    row("startAddressLabel", "rangePage", {32, 11, 96, 15}, "開始ＩＰアドレス");
    row("endAddressLabel", "rangePage", {184, 11, 96, 15}, "終了ＩＰアドレス");
    row("startAddress", "rangePage", {24, 30, 129, 25}, "");
    row("endAddress", "rangePage", {176, 30, 129, 25}, "");
    row("addressDash", "rangePage", {162, 38, 6, 12}, "-");
    row("addButton", "rangePage", {328, 31, 49, 25}, "追加");
    row("deleteButton", "rangePage", {328, 76, 49, 25}, "削除");
    row("upButton", "rangePage", {328, 152, 49, 25}, "上へ");
    row("downButton", "rangePage", {328, 184, 49, 25}, "下へ");
    row("rangeList", "rangePage", {16, 65, 305, 173}, "");
    row("versionPage", "mainWindow", {16, 32, 385, 241}, "");
    row("programPicture", "versionPage", {24, 24, 57, 57}, "");
    row("programName", "versionPage", {96, 32, 264, 31}, "Vantrel");
    row("programVersion", "versionPage", {96, 88, 143, 20}, "Version 2.1.0");
    row("separator", "versionPage", {24, 168, 337, 2}, "");
    row("aboutPage", "mainWindow", {16, 32, 385, 241}, "");
    row("aboutText", "aboutPage", {8, 8, 370, 225}, "");
  }

  void widgetsHaveTheirPlacesAndTexts() {
    QFETCH(QString, parent);
    QFETCH(QRect, bounds);
    QFETCH(QString, text);
    // The window is not shown here, so places and texts have to be right as soon as it is
    // constructed.
    Rig rig;
    const QWidget& widget = rig.Get(QTest::currentDataTag());
    QCOMPARE(widget.parentWidget()->objectName(), parent);
    QCOMPARE(widget.geometry(), bounds);
    // Reading the text as a property lets labels and buttons share one check. A row with an empty
    // text leaves the text unchecked; it does not demand an empty one.
    if (!text.isEmpty()) QCOMPARE(widget.property("text").toString(), text);
  }

  void windowIsFixedWithCaptionTabsAndPictures() {
    Rig rig;
    MainWindow& window = *rig.window;
    QCOMPARE(window.size(), QSize(417, 285));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.windowTitle(), QStringLiteral("Vantrel"));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!window.windowIcon().isNull());
    QVERIFY(!rig.Get<QLabel>("programPicture").pixmap().isNull());
    auto& tabs = rig.Get<TabStrip>("tabStrip");
    QStringList texts;
    for (int i = 0; i < tabs.count(); ++i) texts << tabs.tabText(i);
    QCOMPARE(texts, (QStringList{"接続一覧", "範囲指定", "バージョン情報", "このソフトについて"}));
    QCOMPARE(rig.Commands(), kBeforeFirstScan);
  }

  // The faces, sizes and styles each widget asks for; which installed font answers is the
  // font substitution's business, checked only in that it is set up.
  void widgetsAskForTheirFonts_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    const auto row = [](const char* name, const char* family, int pixelSize, bool bold, bool italic) {
      QTest::newRow(name) << QString::fromUtf8(family) << pixelSize << bold << italic;
    };
    row("mainWindow", "ＭＳ Ｐゴシック", 12, false, false);
    row("exportButton", "ＭＳ Ｐゴシック", 12, false, false);
    row("startAddressLabel", "ＭＳ Ｐゴシック", 15, false, false);
    row("endAddressLabel", "ＭＳ Ｐゴシック", 15, false, false);
    row("resultsView", "ＭＳ ゴシック", 12, false, false);
    row("rangeList", "ＭＳ ゴシック", 16, false, false);
    row("programName", "ＭＳ ゴシック", 31, true, true);
    row("programVersion", "ＭＳ ゴシック", 20, true, false);
    row("aboutText", "ＭＳ ゴシック", 12, false, false);
  }

  void widgetsAskForTheirFonts() {
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    Rig rig;
    // findChild searches only below the window, so Get cannot return the window itself and its row
    // needs a case of its own.
    const QFont font = QTest::currentDataTag() == QByteArray("mainWindow") ? rig.window->font()
                                                                           : rig.Get(QTest::currentDataTag()).font();
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(font.bold(), bold);
    QCOMPARE(font.italic(), italic);
    QVERIFY(!QFont::substitutes(family).isEmpty());
  }

  void startUpWritesHeaderLoadsListAndShowsResultsPage() {
    Rig rig;
    rig.Show();
    const QAbstractItemModel& model = *rig.Grid().model();
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("ＩＰアドレス"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("コンピュータ名"));
    QCOMPARE(rig.Rows(), std::vector<std::string>{","});  // one empty row until the first scan
    // No settings file: the local host's own range, checked and selected.
    QCOMPARE(vantrel::testing::ListItems(rig.List()), std::vector<std::string>{std::string(kLocalEntry) + "*"});
    QCOMPARE(rig.List().SelectedIndex(), 0);
    // isVisible is true only when the window is visible as well, so this check needs the Show
    // above.
    for (int page = 0; page < 4; ++page) QCOMPARE(rig.Page(page).isVisible(), page == 0);
    QCOMPARE(rig.Commands(), kBeforeFirstScan);
    QVERIFY(rig.boxes.shown.empty());
  }

  void gridDrawsLinesInGreyAndRowsOf15Pixels() {
    Rig rig;
    rig.Show();
    rig.prober->live = {"127.0.0.1", "127.0.0.2"};
    vantrel::testing::FillList(rig.List(), {"127.0.0.1       - 127.0.0.2*"}, -1);
    rig.ScanAndWait();
    QTableView& grid = rig.Grid();
    QCOMPARE(grid.horizontalHeader()->height(), 15);
    QCOMPARE(grid.rowHeight(0), 15);
    QCOMPARE(grid.rowViewportPosition(1), 15);
    const QImage picture = grid.viewport()->grab().toImage();
    // The line takes the last pixel of its cell. For a row of 15 pixels starting at 0 the line
    // below is at y = 14, and the next row starts at 15.
    const int lineRight = grid.columnWidth(0) - 1;  // the line right of column 0
    const int lineBelow = grid.rowHeight(0) - 1;    // the line below row 0
    const QColor grey(128, 128, 128);
    // y = 7 is halfway down the first row, clear of the line below it.
    QCOMPARE(picture.pixelColor(lineRight, 7), grey);
    QCOMPARE(picture.pixelColor(40, lineBelow), grey);
    // Three pixels left of the line there must be plain background again, which rules out a thick
    // line or a grey cell.
    QCOMPARE(picture.pixelColor(lineRight - 3, 7), grid.palette().color(QPalette::Base));
  }

  // The cells are the palette's Base with its Text: black on white in a light theme, and readable
  // in a dark one too.
  void gridTextIsThePalettesTextOnItsBase_data() {
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::newRow("light") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("dark") << QColor(0x24, 0x24, 0x24) << QColor(0xEE, 0xEE, 0xEE);
  }

  void gridTextIsThePalettesTextOnItsBase() {
    QFETCH(QColor, base);
    QFETCH(QColor, text);
    // The palette belongs to the whole application, so it is saved here and put back below. The
    // new one is set before the Rig, so the window is built under it.
    const QPalette before = QApplication::palette();
    QPalette palette = before;
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    QApplication::setPalette(palette);
    Rig rig;
    rig.Show();
    rig.prober->live = {"127.0.0.1"};
    vantrel::testing::FillList(rig.List(), {"127.0.0.1       - 127.0.0.1*"}, -1);
    rig.ScanAndWait();
    QTableView& grid = rig.Grid();
    const QImage picture = grid.viewport()->grab().toImage();
    // Put back as soon as the picture is taken. The checks below leave the test when they fail,
    // and the changed palette would then reach the tests that follow.
    QApplication::setPalette(before);
    const QRect cell = grid.visualRect(grid.model()->index(0, 0)).adjusted(0, 0, -1, -1);  // without the lines
    int textPixels = 0;
    for (int y = cell.top(); y < cell.bottom(); ++y) {
      for (int x = cell.left(); x < cell.right(); ++x) {
        const QColor pixel = picture.pixelColor(x, y);
        // In the light row the base has lightness 255 and the text 0. A pixel of 100 is nearer the
        // text (100 against 155) and counts, while one of 200 (200 against 55) does not. Comparing
        // distances lets the same test serve the dark row, where the text is the lighter colour.
        if (std::abs(pixel.lightness() - text.lightness()) < std::abs(pixel.lightness() - base.lightness()))
          ++textPixels;  // nearer the text than the cell
        // Antialiased edges lie between the two colours; nothing darker than both, nothing lighter.
        QVERIFY2(pixel.lightness() >= std::min(base.lightness(), text.lightness()) &&
                     pixel.lightness() <= std::max(base.lightness(), text.lightness()),
                 qPrintable(pixel.name()));
      }
    }
    // A blank cell would pass every check in the loop, so this makes sure that text was drawn at
    // all.
    QVERIFY(textPixels > 10);
  }

  // The save dialog's filters read as the patterns themselves, and it opens where it is told.
  void exportDialogShowsItsFiltersAsPatterns() {
    QTemporaryDir folder;
    QFileDialog dialog;
    // Only Qt's own dialog has child widgets to look into; a native one would offer no
    // fileTypeCombo to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    vantrel::ui::ConfigureExportDialog(dialog, folder.path().toStdString());
    const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types != nullptr);
    QStringList labels;
    for (int i = 0; i < types->count(); ++i) labels << types->itemText(i);
    QCOMPARE(labels, (QStringList{QStringLiteral("*.txt"), QStringLiteral("*.*")}));
    // Both paths are resolved first, because the temporary folder may be reached through a
    // symbolic link and the two spellings could then differ.
    QCOMPARE(QFileInfo(dialog.directory().path()).canonicalFilePath(), QFileInfo(folder.path()).canonicalFilePath());
  }

  void selectedDataCellsKeepTheWindowColour() {
    Rig rig;
    rig.Show();
    rig.prober->live = {"127.0.0.1", "127.0.0.2"};
    vantrel::testing::FillList(rig.List(), {"127.0.0.1       - 127.0.0.2*"}, 0);
    rig.ScanAndWait();
    QTableView& grid = rig.Grid();
    // With no text in the cell, the pixel at its centre is background and cannot be part of a
    // letter.
    const QModelIndex nameCell = grid.model()->index(1, 1);  // 127.0.0.2 has no name
    const QRect cell = grid.visualRect(nameCell);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(grid.selectionModel()->isSelected(nameCell));
    const QImage picture = grid.viewport()->grab().toImage();
    const QColor window = grid.palette().color(QPalette::Base);
    QCOMPARE(picture.pixelColor(cell.center()), window);
    // If highlight and base were the same colour, the check above would pass even for a
    // highlighted cell.
    QVERIFY(window != grid.palette().color(QPalette::Highlight));
  }

  void aboutPageShowsReadme_data() {
    QTest::addColumn<QByteArray>("bytes");  // empty: no readme.txt
    QTest::addColumn<QString>("shown");
    QTest::newRow("missing") << QByteArray() << QString::fromUtf8(kMissingAbout);
    // The expected text has plain line feeds: the file's CR LF pairs must not leave carriage
    // returns or extra lines in the widget.
    QTest::newRow("CP932 with CR LF")
        << QByteArray(
               "\x82\xb1\x82\xcc\x83\x5c\x83\x74\x83\x67\x82\xc9\x82\xc2\x82\xa2\x82\xc4\r\n"  // このソフトについて
               "\x82\x51\x8d\x73\x96\xda\r\n")                                                 // ２行目
        << QStringLiteral("このソフトについて\n２行目\n");
    // The expected text does not contain the byte-order mark, so it must be dropped in decoding
    // and not shown as a character.
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBF") + QStringLiteral("説明\n").toUtf8() << QStringLiteral("説明\n");
  }

  void aboutPageShowsReadme() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    Rig rig;
    if (!bytes.isEmpty()) WriteBytes(rig.Folder() / "readme.txt", bytes.toStdString());
    rig.Show();
    auto& about = rig.Get<QPlainTextEdit>("aboutText");
    QCOMPARE(about.toPlainText(), shown);
    QVERIFY(about.isReadOnly());
  }

  void brokenSettingsFileStillFinishesStartUp() {
    Rig rig;
    WriteBytes(rig.settingsFile, "[IpAdd]\r\nIpAddCount=abc\r\n");
    rig.Show();
    QCOMPARE(rig.BoxTexts(), std::vector<std::string>{"'abc' は有効な整数値ではありません。\n" + kBackupNote});
    QCOMPARE(rig.boxes.shown.front().kind, RecordingBoxes::Kind::Exception);
    // This and the checks below show that the load error did not cut start-up short: the about
    // text is filled, the first page is in front and the window is open.
    QCOMPARE(rig.Get<QPlainTextEdit>("aboutText").toPlainText(), QString::fromUtf8(kMissingAbout));
    QVERIFY(rig.Page(0).isVisible());
    QVERIFY(rig.window->isVisible());
  }

  void missingNetworkEndsStartUpWithoutTouchingSettings() {
    Rig rig(false);
    // The box is already there although Show was not called, so the network is checked during
    // construction.
    QCOMPARE(rig.BoxTexts(), std::vector<std::string>{"Winsock ver1.1が使える環境ではありません"});
    QCOMPARE(rig.boxes.shown.front().kind, RecordingBoxes::Kind::Error);
    QVERIFY(!rig.window->Ready());
    // A window that never became ready has no loaded list. Saving on this close would replace the
    // user's stored ranges with whatever the list happens to hold.
    rig.window->close();
    QVERIFY(!fs::exists(rig.settingsFile));
  }

  void tabStripBringsItsPageToFront() {
    Rig rig;
    rig.Show();
    rig.prober->live = {"127.0.0.1"};
    rig.ScanAndWait();
    // The results page is in front at first, so starting with 2 makes each click a real change,
    // and ending with 0 brings the results page back.
    for (int tab : {2, 1, 3, 0}) {
      rig.ClickTab(tab);
      QCOMPARE(rig.Get<TabStrip>("tabStrip").currentIndex(), tab);
      for (int page = 0; page < 4; ++page) QCOMPARE(rig.Page(page).isVisible(), page == tab);
    }
    QCOMPARE(rig.Rows(), std::vector<std::string>{"127.0.0.1,"});
  }

  // Return and keypad Enter press the focused button, as Space does; with Ctrl they do not.
  void returnAndKeypadEnterPressTheFocusedButton() {
    Rig rig;
    rig.Show();
    rig.prober->live = {"127.0.0.1"};
    vantrel::testing::FillList(rig.List(), {"127.0.0.1       - 127.0.0.1*"}, 0);
    rig.Button("scanButton").setFocus(Qt::TabFocusReason);
    // The commands are compared straight after the key. A scan started by mistake would show at
    // once, because starting switches the buttons before control returns.
    QTest::keyClick(&rig.Button("scanButton"), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(rig.Commands(), kBeforeFirstScan);
    QTest::keyClick(&rig.Button("scanButton"), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(rig.Commands(), kAfterScan, 10000);
    QCOMPARE(rig.Rows(), std::vector<std::string>{"127.0.0.1,"});

    rig.ClickTab(1);
    const int before = rig.List().Count();
    rig.Button("deleteButton").setFocus(Qt::TabFocusReason);
    // Qt marks the keypad's Enter with KeypadModifier. The button must not take that for a held
    // key such as Ctrl, which would block the press.
    QTest::keyClick(&rig.Button("deleteButton"), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(rig.List().Count(), before - 1);
  }

  void tabOrderOfRangePage() {
    Rig rig;
    rig.Show();
    rig.ClickTab(1);
    rig.Get<AddressEntryField>("startAddress").setFocus(Qt::TabFocusReason);
    // The first stop is octet1 of the end field, so a single Tab leaves the whole start field and
    // does not step through its parts.
    const QWidget* expected[] = {rig.Get<AddressEntryField>("endAddress").findChild<QLineEdit*>("octet1"),
                                 &rig.Button("addButton"),
                                 &rig.View(),
                                 &rig.Button("deleteButton"),
                                 &rig.Button("upButton"),
                                 &rig.Button("downButton")};
    for (const QWidget* next : expected) {
      // The key goes to whichever widget has the focus now, so each step starts where the previous
      // one ended.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
  }

  // Every case of Add's rules, typed into the two fields as a user would.
  void addChecksTheFieldsInOrder_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QString>("error");  // empty: accepted
    QTest::addColumn<QString>("entry");
    // The refusal becomes the error column, so a case with an empty refusal is one that Add must
    // accept.
    for (const vantrel::testing::AddRuleCase& c : vantrel::testing::ReadAddRuleCases()) {
      QTest::newRow(c.name.c_str()) << QByteArray::fromStdString(c.start) << QByteArray::fromStdString(c.end)
                                    << QString::fromStdString(c.refusal) << QString::fromStdString(c.entry);
    }
  }

  void addChecksTheFieldsInOrder() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);
    QFETCH(QString, error);
    QFETCH(QString, entry);
    Rig rig;
    rig.Show();
    rig.EnterAddresses(start.constData(), end.constData());
    rig.Click("addButton");

    const RangeList& list = rig.List();
    if (!error.isEmpty()) {
      QCOMPARE(rig.BoxTexts(), std::vector<std::string>{error.toStdString()});
      QCOMPARE(rig.boxes.shown.front().kind, RecordingBoxes::Kind::Error);
      // A refused entry leaves the list as start-up made it: one item, still selected.
      QCOMPARE(list.Count(), 1);
      QCOMPARE(list.SelectedIndex(), 0);
    } else {
      QVERIFY(rig.boxes.shown.empty());
      // An accepted entry is appended after the local range, is checked, and becomes the selected
      // item at index 1.
      QCOMPARE(vantrel::testing::ListItems(list),
               (std::vector<std::string>{std::string(kLocalEntry) + "*", entry.toStdString() + "*"}));
      QCOMPARE(list.SelectedIndex(), 1);
    }
  }

  void deleteUpAndDownWorkOnTheSelection() {
    Rig rig;
    rig.Show();
    RangeList& list = rig.List();
    // The items need not be ranges: these buttons work on list positions and do not read the text.
    vantrel::testing::FillList(list, {"A*", "B", "C*"}, 0);
    rig.Click("upButton");  // on the first item: nothing
    QCOMPARE(vantrel::testing::ListItems(list), (std::vector<std::string>{"A*", "B", "C*"}));
    // The item changes places with its neighbour and takes its check mark along. The selection
    // follows it from 0 to 1, so a second click would move the same item again.
    rig.Click("downButton");
    QCOMPARE(vantrel::testing::ListItems(list), (std::vector<std::string>{"B", "A*", "C*"}));
    QCOMPARE(list.SelectedIndex(), 1);
    // Deleting item 1 of B, A, C selects item 0, the one before it.
    rig.Click("deleteButton");
    QCOMPARE(vantrel::testing::ListItems(list), (std::vector<std::string>{"B", "C*"}));
    QCOMPARE(list.SelectedIndex(), 0);
    // Moving up is the mirror case: C goes from 1 to 0 with its check mark, and the selection goes
    // with it.
    list.SetSelectedIndex(1);
    rig.Click("upButton");
    QCOMPARE(vantrel::testing::ListItems(list), (std::vector<std::string>{"C*", "B"}));
    QCOMPARE(list.SelectedIndex(), 0);
  }

  void displayListsAnsweringAddressesInOrderWithNames() {
    Rig rig(true, {{"127.0.0.1", "pc01"}, {"127.0.0.9", "pc09"}});
    rig.Show();
    rig.prober->live = {"127.0.0.1", "127.0.0.3", "127.0.0.9", "127.0.0.12"};
    // The middle range has no star, so it is unchecked and takes no part in the scan. The rows
    // found in the other two must still come out in list order.
    vantrel::testing::FillList(
        rig.List(), {"127.0.0.1       - 127.0.0.5*", "127.0.0.6       - 127.0.0.7", "127.0.0.8       - 127.0.0.12*"},
        0);
    rig.Click("scanButton");
    // Compared without waiting: the click itself has to switch the buttons and the caption.
    QCOMPARE(rig.Commands(), kScanning);
    QTRY_COMPARE_WITH_TIMEOUT(rig.Commands(), kAfterScan, 10000);
    QCOMPARE(rig.Rows(), (std::vector<std::string>{"127.0.0.1,pc01", "127.0.0.3,", "127.0.0.9,pc09", "127.0.0.12,"}));
    // The bar goes back to 0 when the scan is over and does not stay full.
    QCOMPARE(rig.Get<QProgressBar>("progressBar").value(), 0);
  }

  // Only the names are faked here. The real prober has replaced the fake one, so rig.prober is
  // null and the rows depend on actual echo replies.
  void realEchoEngineSweepsLoopback() {
    // The loopback block answers on every Linux machine; nothing else is probed.
    Rig rig(true, {{"127.0.0.2", "loop2"}}, std::make_unique<vantrel::EchoSweeper>());
    rig.Show();
    vantrel::testing::FillList(rig.List(), {"127.0.0.1       - 127.0.0.3*"}, 0);
    rig.ScanAndWait();
    QVERIFY2(rig.boxes.shown.empty(), rig.boxes.shown.empty() ? "" : rig.boxes.shown.front().text.c_str());
    QCOMPARE(rig.Rows(), (std::vector<std::string>{"127.0.0.1,", "127.0.0.2,loop2", "127.0.0.3,"}));
  }

  void abortKeepsTheRowsFoundSoFar() {
    Rig rig;
    rig.Show();
    // The last live address lies beyond the point where the walk is held, so a row for it would
    // show that the scan went on after the abort.
    rig.prober->live = {"127.0.0.1", "127.0.0.2", "127.0.0.30"};
    rig.prober->HoldAt("127.0.0.11");
    vantrel::testing::FillList(rig.List(), {"127.0.0.1       - 127.0.0.40*"}, 0);
    rig.Click("scanButton");
    QVERIFY(rig.prober->WaitUntilHeld());
    auto& progress = rig.Get<QProgressBar>("progressBar");
    // The answers reach the grid through a queue that the window empties from its event loop, so
    // the rows may come a little after the walk is held.
    QTRY_COMPARE(rig.Rows(), (std::vector<std::string>{"127.0.0.1,", "127.0.0.2,"}));
    QTRY_COMPARE(progress.value(), 250);  // 10 of 40 addresses
    QCOMPARE(rig.Commands(), kScanning);

    rig.Click("abortButton");
    // The window is idle again as soon as the click returns; it does not wait for the held walk to
    // end.
    QCOMPARE(rig.Commands(), kAfterScan);
    QCOMPARE(progress.value(), 0);
    // The held walk returns on its stop; by then every answer it reported is queued, and one more
    // pump (the window's PumpScan slot) applies the queue: nothing of the aborted scan can arrive
    // after it.
    QVERIFY(rig.prober->WaitUntilSweepsEnded(1));
    // invokeMethod returns false when the window has no such slot, so renaming PumpScan fails here
    // instead of silently skipping the pump. The direct connection runs it before the next line.
    QVERIFY(QMetaObject::invokeMethod(rig.window.get(), "PumpScan", Qt::DirectConnection));
    QCOMPARE(rig.Rows(), (std::vector<std::string>{"127.0.0.1,", "127.0.0.2,"}));
    QCOMPARE(rig.prober->Probed().size(), std::size_t{10});  // nothing probed after the stop
    QCOMPARE(rig.Commands(), kAfterScan);
  }

  // Stored ranges the window could not read are kept as Kestrami.dat.bak by the save on close,
  // for a failed load and for one that stopped part way.
  void saveAfterAFailedLoadKeepsTheOldFile_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("box");
    QTest::newRow("count no integer") << QByteArray(
                                             "[IpAdd]\r\nIpAddCount=abc\r\nIpAdd0=1 10.0.0.1        - 10.0.0.5\r\n")
                                      << QString::fromUtf8("'abc' は有効な整数値ではありません。");
    QTest::newRow("count too large")
        << QByteArray("[IpAdd]\r\nIpAddCount=99999999\r\n")
        << QString::fromUtf8("IpAddCount=99999999 は、一覧に入る範囲の数 (最大 1000000) を超えています。");
    QTest::newRow("index no integer")
        << QByteArray("[IpAdd]\r\nIpAddCount=1\r\nIpAdd0=1 10.0.0.1        - 10.0.0.5\r\nIndex=x\r\n")
        << QString::fromUtf8("'x' は有効な整数値ではありません。");
  }
  void saveAfterAFailedLoadKeepsTheOldFile() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, box);
    Rig rig;
    WriteBytes(rig.settingsFile, stored.toStdString());
    rig.Show();
    QCOMPARE(rig.BoxTexts(), std::vector<std::string>{box.toStdString() + "\n" + kBackupNote});
    // The close is what saves, so the backup is looked for only afterwards.
    rig.window->close();
    QCOMPARE(ReadBytes(fs::path(rig.settingsFile.string() + ".bak")), stored.toStdString());
    // The settings file itself must have been written anew; finding the old bytes in both places
    // would mean that nothing was saved.
    QVERIFY(ReadBytes(rig.settingsFile) != stored.toStdString());
  }

  // The end of a session closes the window as 終了 does: real signals, and the session manager's
  // save request (its handler called directly).
  void closingSavesTheList_data() {
    QTest::addColumn<QString>("how");
    for (const char* how : {"exit button", "close box", "SIGTERM", "SIGHUP", "session manager"})
      QTest::newRow(how) << how;
  }

  void closingSavesTheList() {
    QFETCH(QString, how);
    Rig rig;
    rig.Show();
    // Declared after the Rig, so it is destroyed first and its callback cannot run on a Rig that
    // is gone.
    vantrel::ui::SessionEnd sessionEnd([&rig] { rig.window->close(); });
    // One item is unchecked and one checked, and the second is selected, so a save that lost the
    // check marks or the selection would be noticed.
    vantrel::testing::FillList(rig.List(), {"10.0.0.1        - 10.0.0.9", "192.168.0.1     - 192.168.0.1*"}, 1);
    if (how == "exit button") {
      rig.Click("exitButton");
    } else if (how == "close box") {
      rig.window->close();
    } else if (how == "session manager") {
      sessionEnd.End();
    } else {
      // raise sends a real signal to the test program. The default action for either signal would
      // end it, so reaching the checks below already shows that the signal was handled.
      QCOMPARE(::raise(how == "SIGTERM" ? SIGTERM : SIGHUP), 0);
    }
    // A signal need not have closed the window by the time raise returns, so the loop is given
    // time to run.
    QTRY_VERIFY(!rig.window->isVisible());
    vantrel::RangeList stored;
    // The file is read back by the program's own loader into a separate list, so texts, check
    // marks and selection are compared after a full round trip.
    vantrel::LoadRangeList(stored, rig.settingsFile, [] { return vantrel::Ipv4Address(); });
    QCOMPARE(vantrel::testing::ListItems(stored), vantrel::testing::ListItems(rig.List()));
    QCOMPARE(stored.SelectedIndex(), 1);
    QVERIFY(rig.boxes.shown.empty());
  }

  void storedItemsKeepTheirBytesThroughLoadAndSave() {
    // The second item is "テスト" in CP932, as a hand-edited file may hold: not UTF-8.
    const std::string stored =
        "[Info]\r\nTitle=Vantrel\r\nVersion=2.0.3\r\n[IpAdd]\r\nIpAddCount=2\r\n"
        "IpAdd0=1 10.0.0.1        - 10.0.0.9\r\nIpAdd1=0 \x83\x65\x83\x58\x83\x67\r\nIndex=1\r\n";
    Rig rig;
    WriteBytes(rig.settingsFile, stored);
    rig.Show();
    // The view shows a replacement character for bytes that are not UTF-8, and the original bytes
    // cannot be recovered from that. The save must therefore write the stored item, not the
    // displayed text.
    QVERIFY(rig.View().model()->index(1, 0).data().toString().contains(QChar::ReplacementCharacter));
    rig.window->close();
    // The whole file has to match, so its Version line stays 2.0.3 even though the version page
    // shows 2.1.0.
    QCOMPARE(ReadBytes(rig.settingsFile), stored);
    QVERIFY(rig.boxes.shown.empty());
  }

  void failedSaveIsShownAndTheWindowStillCloses() {
    Rig rig;
    rig.Show();
    // A file where the settings folder should be: the save cannot create the folder.
    WriteBytes(rig.Folder() / "taken", "not a folder");
    // Changed only after Show has loaded the settings, so start-up is unaffected and just the save
    // on close meets the bad path.
    rig.settingsFile = rig.Folder() / "taken" / "Kestrami.dat";
    rig.window->close();
    QVERIFY(!rig.window->isVisible());
    QCOMPARE(rig.boxes.shown.size(), std::size_t{1});
    // Only the fixed opening is compared, as the rest depends on the path and the cause.
    QVERIFY(QString::fromStdString(rig.boxes.shown.front().text)
                .startsWith(QStringLiteral("ファイルの読み書きに失敗しました。")));
  }

  // Closing the window while names are still being asked for ends its work at once: the name
  // service drops its open queries instead of waiting for their deadline (60 s here, from a name
  // server that never answers), so the program can exit as soon as its window is closed.
  void closingDropsNameLookupsStillInFlight() {
    // A name server that takes every query and answers none.
    const vantrel::UniqueFd silentServer(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The port was zeroed with the rest of the structure, so bind lets the system choose a free
    // one. getsockname then writes that port back into local, from where it goes into dnsServers.
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads the buffer's size from this variable before writing the address length to
    // it, so it must be set beforehand.
    socklen_t size = sizeof local;
    QVERIFY(::bind(silentServer.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0);
    QVERIFY(::getsockname(silentServer.Get(), reinterpret_cast<sockaddr*>(&local), &size) == 0);
    vantrel::NameServiceSettings settings;
    settings.SetAllTimeouts(std::chrono::milliseconds(60'000));
    settings.dnsServers = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    settings.useHostsFile = false;
    settings.netBiosPort = 9;  // nothing listens on loopback's discard port: no NetBIOS name comes
    settings.multicastDnsPort = 9;
    // Held by pointer so that the test can destroy the Rig at a chosen moment and include that in
    // the measured time.
    auto rig = std::make_unique<Rig>(true, std::map<std::string, std::string>{}, nullptr,
                                     std::make_unique<vantrel::NameService>(settings));
    rig->Show();
    rig->prober->live = {"127.0.0.1"};
    vantrel::testing::FillList(rig->List(), {"127.0.0.1       - 127.0.0.1*"}, 0);
    rig->Click("scanButton");
    // The row appears as soon as the address answers, before its name is known, and this marks the
    // moment when only the lookup is left.
    QTRY_COMPARE_WITH_TIMEOUT(rig->Rows(), std::vector<std::string>{"127.0.0.1,"}, 10000);
    QCOMPARE(rig->Commands(), kScanning);  // the name is still awaited
    // steady_clock cannot jump when the system time is set, which could otherwise spoil the
    // measured span.
    const auto closed = std::chrono::steady_clock::now();
    rig->window->close();
    rig.reset();  // the window, its scan and the name service, as main's return ends them
    // Long before the deadline; a window that waited for it would be here after 60 s.
    QVERIFY(std::chrono::steady_clock::now() - closed < std::chrono::seconds(20));
  }

  void closingDuringScanAbortsAndSaves() {
    Rig rig;
    rig.Show();
    // The walk stops before it records the held address, so Probed lists two addresses and not
    // three.
    rig.prober->HoldAt("127.0.0.3");
    vantrel::testing::FillList(rig.List(), {"127.0.0.1       - 127.0.0.9*"}, 0);
    rig.Click("scanButton");
    QVERIFY(rig.prober->WaitUntilHeld());
    rig.window->close();
    QVERIFY(!rig.window->isVisible());
    // Closing ends the scan with the same result as the abort button. The window object still
    // exists after close, so its buttons can be read.
    QCOMPARE(rig.Commands(), kAfterScan);
    QVERIFY(fs::exists(rig.settingsFile));
    // The held walk stops without probing another address.
    QVERIFY(rig.prober->WaitUntilSweepsEnded(1));
    QCOMPARE(rig.prober->Probed(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
  }

  void exportWritesCp932LinesThroughTheDialog() {
    Rig rig(true, {{"127.0.0.1", "pc01"}});
    rig.Show();
    rig.prober->live = {"127.0.0.1", "127.0.0.7"};
    vantrel::testing::FillList(rig.List(), {"127.0.0.1       - 127.0.0.9*"}, 0);
    rig.ScanAndWait();
    const fs::path file = rig.Folder() / "out.txt";
    // The file exists beforehand with known bytes: they show that cancelling leaves it alone and,
    // further down, that saving replaces the content and does not append to it.
    WriteBytes(file, "old");

    rig.dialog.answer = std::nullopt;  // cancelled: nothing written
    rig.Click("exportButton");
    QCOMPARE(ReadBytes(file), std::string("old"));
    QCOMPARE(rig.dialog.askedFolder, rig.Folder());
    QCOMPARE(rig.dialog.askedParent, rig.window.get());

    rig.dialog.answer = file;
    rig.Click("exportButton");
    // An address without a name keeps its comma, so each line has two fields.
    QCOMPARE(ReadBytes(file), kHeaderCp932 + "127.0.0.1,pc01\r\n127.0.0.7,\r\n");
    QVERIFY(rig.boxes.shown.empty());
  }

  void scanOfAnEmptyListEmptiesTheGridAndKeepsTheCommands() {
    Rig rig;
    rig.Show();
    rig.prober->live = {"127.0.0.1"};
    // No list is filled in, so this scans the local range that start-up put there.
    rig.ScanAndWait();
    QCOMPARE(rig.Rows(), std::vector<std::string>{"127.0.0.1,"});
    rig.List().Clear();
    rig.Click("scanButton");
    // Compared without waiting: with nothing to scan, the click has finished the whole job when it
    // returns.
    QCOMPARE(rig.Rows(), std::vector<std::string>{","});
    QCOMPARE(rig.Commands(), kAfterScan);
    const fs::path file = rig.Folder() / "out.txt";
    rig.dialog.answer = file;
    rig.Click("exportButton");
    // The blank row that fills the empty grid must not be exported as ",", so only the header is
    // written.
    QCOMPARE(ReadBytes(file), kHeaderCp932);
  }

  // The box says in Japanese what could not be done and why, where the program knows the case.
  void exportFailureReachesTheErrorBox() {
    Rig rig;
    rig.Show();
    // No address is live, yet the finished scan still enables export, which the clicks below need.
    rig.ScanAndWait();
    const fs::path missing = rig.Folder() / "no such folder" / "out.txt";
    // The two cases fail at different points. The first file cannot be opened because its folder
    // does not exist. /dev/full opens normally but refuses the data with a disk-full error, so a
    // failure while writing must be reported too.
    const struct {
      fs::path file;
      std::string text;
    } cases[] = {
        {missing, "ファイルの読み書きに失敗しました。\n「" + missing.string() +
                      "」に書き込めません: そのファイルまたはフォルダーはありません。"},
        {"/dev/full",
         "ファイルの読み書きに失敗しました。\n「/dev/full」に書き込めません: ディスクの空き容量が足りません。"},
    };
    for (const auto& c : cases) {
      // Emptied for each case, so the comparison sees only the box of the current export.
      rig.boxes.shown.clear();
      rig.dialog.answer = c.file;
      rig.Click("exportButton");
      QCOMPARE(rig.BoxTexts(), std::vector<std::string>{c.text});
      QCOMPARE(rig.boxes.shown.front().kind, RecordingBoxes::Kind::Exception);
    }
    QVERIFY(rig.window->isVisible());
    QCOMPARE(rig.Commands(), kAfterScan);
  }

  void errorInHandlerReachesTheErrorBoxAndWindowStays() {
    Rig rig;
    rig.Show();
    // A hand-edited settings file can hold an entry that is not a range.
    vantrel::testing::FillList(rig.List(), {"127.0.0.x       - 127.0.0.9*"}, 0);
    rig.Click("scanButton");
    QTRY_COMPARE(rig.boxes.shown.size(), std::size_t{1});
    // The message counts from 1, so the entry at index 0 is called the first. It quotes the entry
    // as it stands in the list and then names the part that could not be read.
    QCOMPARE(
        rig.boxes.shown.front().text,
        std::string("1 番目の範囲「127.0.0.x       - 127.0.0.9」を読めません。\n'x' は有効な整数値ではありません。"));
    QVERIFY(rig.window->isVisible());
    // A scan that fails still ends in the idle state, so the user can correct the list and start
    // again.
    QCOMPARE(rig.Commands(), kAfterScan);

    // No ICMP socket: its message in a plain box.
    rig.prober->unavailable = true;
    vantrel::testing::FillList(rig.List(), {"127.0.0.1       - 127.0.0.9*"}, 0);
    rig.Click("scanButton");
    // The earlier box is still recorded, so the second one brings the count to two and is read
    // with back().
    QTRY_COMPARE(rig.boxes.shown.size(), std::size_t{2});
    QCOMPARE(rig.boxes.shown.back().kind, RecordingBoxes::Kind::Message);
    QCOMPARE(rig.boxes.shown.back().text, std::string("Unable to get ping handle\nno socket"));
    QCOMPARE(rig.Commands(), kAfterScan);
  }

  void errorInAnyHandlerReachesTheErrorBoxAndTheWindowCarriesOn() {
    Rig rig;
    rig.Show();
    rig.ScanAndWait();
    // Whatever a handler meets, here an error from the save dialog, goes to the error box and the
    // window goes on: the same command works the next time.
    rig.dialog.failure = std::make_exception_ptr(vantrel::ListIndexError(7));
    // The prepared error is thrown from AskSavePath in the middle of the click's handling. Qt does
    // not support exceptions passing through its event loop, so the program has to catch it before
    // it gets there.
    rig.Click("exportButton");
    QCOMPARE(rig.BoxTexts(), std::vector<std::string>{"リストのインデックスが範囲を超えています (7)。"});
    QCOMPARE(rig.boxes.shown.front().kind, RecordingBoxes::Kind::Exception);
    QVERIFY(rig.window->isVisible());
    QCOMPARE(rig.Commands(), kAfterScan);

    // The dialog looks at failure before answer, so it has to be cleared or the path set below
    // would never be returned.
    rig.dialog.failure = nullptr;
    const fs::path file = rig.Folder() / "out.txt";
    rig.dialog.answer = file;
    rig.Click("exportButton");
    // Still the one box from before, so the second export reported nothing.
    QCOMPARE(rig.boxes.shown.size(), std::size_t{1});
    QCOMPARE(ReadBytes(file), kHeaderCp932);
  }
};

// Supplies main(), which selects Qt's offscreen platform unless QT_QPA_PLATFORM is already set, so
// the tests can run without a display. Class definitions with Q_OBJECT in a .cpp file need the
// generated .moc file included after them, as below.
VANTREL_UI_TEST_MAIN(WindowTest)
#include "WindowTest.moc"
