// The main window through its real widgets, with a fake prober and resolver, temporary files, and
// recording boxes and save dialog.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <fstream>
#include <memory>

#include "io/Cp932.h"
#include "io/Files.h"
#include "net/EchoSweeper.h"
#include "ranges/RangeList.h"
#include "settings/RangeStore.h"
#include "tests/ranges/RangeListItems.h"
#include "tests/scan/ScanFakes.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/AddressEntryField.h"
#include "ui/RangeCheckList.h"
#include "ui/ResultsGrid.h"
#include "ui/TabStrip.h"
#include "ui/Unit1.h"

namespace fs = std::filesystem;
using vantrel::ScanState;
using vantrel::testing::AnsweringDialog;
using vantrel::testing::FakeProber;
using vantrel::testing::FakeResolver;
using vantrel::testing::RecordingBoxes;
using vantrel::ui::TForm1;

namespace {

constexpr char kLocalEntry[] = "127.0.0.1       - 127.0.0.1";
constexpr char kMissingAbout[] = "　所定のファイルが見つからないため表示できません。";

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// One window with everything it reaches outside itself replaced.
struct Rig {
  QTemporaryDir folder;
  RecordingBoxes boxes;
  AnsweringDialog dialog;
  FakeProber* prober = nullptr;
  FakeResolver* resolver = nullptr;
  std::unique_ptr<TForm1> form;
  fs::path settingsFile;  // Kestrami.dat in the temporary folder unless a test changes it

  // `realProber`: sweep with it instead of the fake prober.
  explicit Rig(bool winsockReady = true, std::map<std::string, std::string> names = {},
               std::unique_ptr<vantrel::Prober> realProber = nullptr) {
    auto fakeProber = std::make_unique<FakeProber>();
    auto fakeResolver = std::make_unique<FakeResolver>(std::move(names));
    prober = fakeProber.get();
    resolver = fakeResolver.get();
    std::unique_ptr<vantrel::Prober> sweeper = std::move(fakeProber);
    if (realProber) {
      sweeper = std::move(realProber);
      prober = nullptr;
    }
    const fs::path exeFolder = Folder();
    settingsFile = exeFolder / "Kestrami.dat";
    form = std::make_unique<TForm1>(vantrel::ui::FormSeams{
        .boxes = boxes,
        .saveDialog = dialog,
        .prober = std::move(sweeper),
        .resolver = std::move(fakeResolver),
        .winsockReady = [winsockReady] { return winsockReady; },
        .localAddress = [] { return std::string("127.0.0.1"); },
        .settingsPath = [this] { return settingsFile; },
        .executableFolder = [exeFolder] { return exeFolder; },
        .lookupThreads = 2,
    });
    static_cast<vantrel::ui::VantrelApplication*>(QCoreApplication::instance())
        ->SetMessageBoxes(&boxes);
  }
  ~Rig() {
    form.reset();
    static_cast<vantrel::ui::VantrelApplication*>(QCoreApplication::instance())
        ->SetMessageBoxes(nullptr);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  fs::path Folder() const { return fs::path(folder.path().toStdString()); }
  fs::path SettingsFile() const { return settingsFile; }
  TForm1& Form() { return *form; }
  void Show() { vantrel::testing::ShowAndActivate(*form); }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes.shown) texts.push_back(box.text);
    return texts;
  }
  // Table rows 1.. as "address,name".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    auto& table = form->Results();
    for (int row = 1; row < table.RowCount(); ++row) {
      rows.push_back(table.Cell(0, row) + "," + table.Cell(1, row));
    }
    return rows;
  }
  void ClickTab(int index) {
    QTest::mouseClick(form->TabControl1, Qt::LeftButton, {},
                      form->TabControl1->tabRect(index).center());
  }
  void ScanAndWait() {
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(form->Scan().State() == ScanState::AfterScan, 10000);
  }
};

struct CommandState {
  bool display, abort, exportEnabled;
  QString caption;
  bool operator==(const CommandState&) const = default;
};

CommandState Commands(TForm1& form) {
  return {form.Button2->isEnabled(), form.Button3->isEnabled(), form.Button1->isEnabled(),
          form.windowTitle()};
}

char* toString(const CommandState& state) {
  return QTest::toString(QStringLiteral("display %1 abort %2 export %3 caption %4")
                             .arg(state.display)
                             .arg(state.abort)
                             .arg(state.exportEnabled)
                             .arg(state.caption));
}

const CommandState kBeforeFirstScan{true, false, false, QStringLiteral("Vantrel")};
const CommandState kScanning{false, true, false, QStringLiteral("Vantrel－検索中")};
const CommandState kAfterScan{true, false, true, QStringLiteral("Vantrel")};

}  // namespace

namespace QTest {
template <>
char* toString(const std::vector<std::string>& values) {
  QStringList texts;
  for (const auto& value : values) texts << QString::fromStdString(value);
  return QTest::toString(texts.join(QStringLiteral(" | ")));
}
}  // namespace QTest

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void componentsHaveTheirNamesPlacesAndTexts_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, const char* parent, QRect bounds, const char* text) {
      QTest::newRow(name) << QString::fromLatin1(parent) << bounds << QString::fromUtf8(text);
    };
    row("TabControl1", "Form1", {8, 8, 401, 273}, "");
    row("Panel1", "TabControl1", {8, 24, 385, 241}, "");
    row("StringGrid1", "Panel1", {8, 16, 369, 193}, "");
    row("Button1", "Panel1", {24, 216, 89, 25}, "テキスト出力");
    row("Button2", "Panel1", {176, 216, 57, 25}, "表示");
    row("Button3", "Panel1", {240, 216, 57, 25}, "中止");
    row("Button4", "Panel1", {312, 216, 57, 25}, "終了");
    row("Panel2", "TabControl1", {8, 24, 385, 241}, "");
    row("Label6", "Panel2", {32, 11, 96, 15}, "開始ＩＰアドレス");
    row("Label7", "Panel2", {184, 11, 96, 15}, "終了ＩＰアドレス");
    row("IPAddress1", "Panel2", {24, 30, 129, 25}, "");
    row("IPAddress2", "Panel2", {176, 30, 129, 25}, "");
    row("FAddrWnd1", "Panel2", {24, 30, 129, 25}, "");
    row("FAddrWnd2", "Panel2", {176, 30, 129, 25}, "");
    row("Label8", "Panel2", {162, 38, 6, 12}, "-");
    row("Button6", "Panel2", {328, 31, 49, 25}, "追加");
    row("Button7", "Panel2", {328, 76, 49, 25}, "削除");
    row("Button8", "Panel2", {328, 152, 49, 25}, "上へ");
    row("Button9", "Panel2", {328, 184, 49, 25}, "下へ");
    row("CheckListBox1", "Panel2", {16, 65, 305, 173}, "");
    row("Panel3", "TabControl1", {8, 24, 385, 241}, "");
    row("Image1", "Panel3", {24, 24, 57, 57}, "");
    row("Label1", "Panel3", {96, 32, 264, 31}, "Vantrel");
    row("Label2", "Panel3", {96, 88, 143, 20}, "Version 2.1.0");
    row("Shape1", "Panel3", {24, 168, 337, 2}, "");
    row("Panel4", "TabControl1", {8, 24, 385, 241}, "");
    row("Memo1", "Panel4", {8, 8, 370, 225}, "");
  }

  void componentsHaveTheirNamesPlacesAndTexts() {
    QFETCH(QString, parent);
    QFETCH(QRect, bounds);
    QFETCH(QString, text);
    Rig rig;
    auto* widget = rig.Form().findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), bounds);
    if (!text.isEmpty()) QCOMPARE(widget->property("text").toString(), text);
  }

  void windowIsFixedWithCaptionTabsAndJapaneseFonts() {
    Rig rig;
    TForm1& form = rig.Form();
    QCOMPARE(form.size(), QSize(417, 285));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.windowTitle(), QStringLiteral("Vantrel"));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!form.windowIcon().isNull());
    QVERIFY(!form.Image1->pixmap().isNull());
    QStringList tabs;
    for (int i = 0; i < form.TabControl1->count(); ++i) tabs << form.TabControl1->tabText(i);
    QCOMPARE(tabs, (QStringList{"接続一覧", "範囲指定", "バージョン情報", "このソフトについて"}));
    QCOMPARE(form.Button1->isEnabled(), false);
    QCOMPARE(form.Button3->isEnabled(), false);

    // Every Japanese text must come out in a Japanese Gothic face, never as empty boxes.
    const struct {
      QWidget* widget;
      int pixelSize;
    } fonts[] = {{&form, 12}, {form.Label6, 15}, {form.StringGrid1, 12}, {form.CheckListBox1, 16},
                 {form.Label1, 31}, {form.Label2, 20}, {form.Memo1, 12}};
    for (const auto& [widget, pixelSize] : fonts) {
      const QFontInfo info(widget->font());
      QVERIFY2(info.family().startsWith(QStringLiteral("IPA")), qPrintable(info.family()));
      QCOMPARE(info.pixelSize(), pixelSize);
      const QFontMetrics metrics(widget->font());
      for (QChar c : QStringLiteral("接続一覧範囲指定ＩＰアドレス所定"))
        QVERIFY(metrics.inFont(c));
    }
    QVERIFY(form.Label1->font().bold() && form.Label1->font().italic());
  }

  void startUpWritesHeaderLoadsListAndShowsResultsPage() {
    Rig rig;
    rig.Show();
    TForm1& form = rig.Form();
    QCOMPARE(form.Results().Cell(0, 0), std::string("ＩＰアドレス"));
    QCOMPARE(form.Results().Cell(1, 0), std::string("コンピュータ名"));
    QCOMPARE(form.StringGrid1->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("コンピュータ名"));
    QCOMPARE(form.StringGrid1->model()->rowCount(), 1);  // the design's one empty row
    // No settings file: the local host's own range, checked and selected.
    QCOMPARE(vantrel::testing::ListItems(*form.CheckListBox1),
             std::vector<std::string>{std::string(kLocalEntry) + "*"});
    QCOMPARE(form.CheckListBox1->SelectedIndex(), 0);
    QVERIFY(form.Panel1->isVisible());
    QVERIFY(!form.Panel2->isVisible() && !form.Panel3->isVisible() && !form.Panel4->isVisible());
    QCOMPARE(Commands(form), kBeforeFirstScan);
    QVERIFY(rig.boxes.shown.empty());
  }

  void aboutPageShowsReadme_data() {
    QTest::addColumn<QByteArray>("bytes");  // empty: no readme.txt
    QTest::addColumn<QString>("shown");
    QTest::newRow("missing") << QByteArray() << QString::fromUtf8(kMissingAbout);
    QTest::newRow("CP932 with CR LF")
        << QByteArray::fromStdString(vantrel::Utf8ToCp932("このソフトについて\r\n２行目\r\n"))
        << QStringLiteral("このソフトについて\n２行目\n");
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBF") + QStringLiteral("説明\n").toUtf8()
        << QStringLiteral("説明\n");
  }

  void aboutPageShowsReadme() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    Rig rig;
    if (!bytes.isEmpty()) WriteBytes(rig.Folder() / "readme.txt", bytes.toStdString());
    rig.Show();
    QCOMPARE(rig.Form().Memo1->toPlainText(), shown);
    QVERIFY(rig.Form().Memo1->isReadOnly());
  }

  void brokenSettingsFileStillFinishesStartUp() {
    Rig rig;
    WriteBytes(rig.SettingsFile(), "[IpAdd]\r\nIpAddCount=abc\r\n");
    rig.Show();
    QCOMPARE(rig.BoxTexts(), std::vector<std::string>{"'abc' は有効な整数値ではありません。"});
    QCOMPARE(rig.boxes.shown.front().kind, RecordingBoxes::Kind::Exception);
    QCOMPARE(rig.Form().Memo1->toPlainText(), QString::fromUtf8(kMissingAbout));
    QVERIFY(rig.Form().Panel1->isVisible());
    QVERIFY(rig.Form().isVisible());
  }

  void missingNetworkEndsStartUpWithoutTouchingSettings() {
    {
      Rig rig(false);
      QCOMPARE(rig.BoxTexts(), std::vector<std::string>{"Winsock ver1.1が使える環境ではありません"});
      QCOMPARE(rig.boxes.shown.front().kind, RecordingBoxes::Kind::Error);
      QVERIFY(!rig.Form().Ready());
      rig.Form().close();
      QVERIFY(!fs::exists(rig.SettingsFile()));
    }
  }

  void tabStripBringsItsPageToFront() {
    Rig rig;
    rig.Show();
    TForm1& form = rig.Form();
    rig.prober->live = {"127.0.0.1"};
    rig.ScanAndWait();
    const QWidget* pages[] = {form.Panel1, form.Panel2, form.Panel3, form.Panel4};
    for (int tab : {2, 1, 3, 0}) {
      rig.ClickTab(tab);
      QCOMPARE(form.TabControl1->currentIndex(), tab);
      for (int page = 0; page < 4; ++page) QCOMPARE(pages[page]->isVisible(), page == tab);
    }
    QCOMPARE(rig.Rows(), std::vector<std::string>{"127.0.0.1,"});
  }

  void tabOrderOfRangePage() {
    Rig rig;
    rig.Show();
    TForm1& form = rig.Form();
    rig.ClickTab(1);
    form.FAddrWnd1->setFocus(Qt::TabFocusReason);
    const QWidget* expected[] = {form.FAddrWnd2->Box(0), form.Button6, form.CheckListBox1,
                                 form.Button7, form.Button8, form.Button9};
    for (const QWidget* next : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
  }

  void addChecksTheFieldsInOrder_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QString>("error");  // empty: accepted
    QTest::addColumn<QString>("entry");
    const auto refused = [](const char* name, const char* start, const char* end, const char* error) {
      QTest::newRow(name) << QByteArray(start) << QByteArray(end) << QString::fromUtf8(error)
                          << QString();
    };
    const auto accepted = [](const char* name, const char* start, const char* end, const char* entry) {
      QTest::newRow(name) << QByteArray(start) << QByteArray(end) << QString()
                          << QString::fromUtf8(entry);
    };
    refused("both blank", "", "", "開始ＩＰアドレスを入力してください。");
    refused("end blank", "10.0.0.1", "", "終了ＩＰアドレスを入力してください。");
    refused("start above end", "10.0.1.0", "10.0.0.255", "ＩＰアドレスの範囲が異常です。");
    refused("second octets differ", "10.0.0.1", "10.1.0.1", "ＩＰアドレスの範囲が大きすぎます。");
    refused("first octets differ", "10.0.0.1", "11.0.0.0", "ＩＰアドレスの範囲が大きすぎます。");
    accepted("keys compare in numeric order", "10.0.0.9", "10.0.0.10", "10.0.0.9        - 10.0.0.10");
    accepted("one address", "192.168.1.7", "192.168.1.7", "192.168.1.7     - 192.168.1.7");
    accepted("blank parts read as 0", "192.168", "192.168.0.5", "192.168.0.0     - 192.168.0.5");
  }

  void addChecksTheFieldsInOrder() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);
    QFETCH(QString, error);
    QFETCH(QString, entry);
    Rig rig;
    rig.Show();
    TForm1& form = rig.Form();
    rig.ClickTab(1);
    form.FAddrWnd1->setFocus(Qt::TabFocusReason);
    vantrel::testing::TypeKeys(start.constData());
    form.FAddrWnd2->setFocus(Qt::TabFocusReason);
    vantrel::testing::TypeKeys(end.constData());
    QTest::mouseClick(form.Button6, Qt::LeftButton);

    auto& list = *form.CheckListBox1;
    if (!error.isEmpty()) {
      QCOMPARE(rig.BoxTexts(), std::vector<std::string>{error.toStdString()});
      QCOMPARE(rig.boxes.shown.front().kind, RecordingBoxes::Kind::Error);
      QCOMPARE(list.Count(), 1);
      QCOMPARE(list.SelectedIndex(), 0);
    } else {
      QVERIFY(rig.boxes.shown.empty());
      QCOMPARE(vantrel::testing::ListItems(list),
               (std::vector<std::string>{std::string(kLocalEntry) + "*", entry.toStdString() + "*"}));
      QCOMPARE(list.SelectedIndex(), 1);
    }
  }

  void deleteUpAndDownWorkOnTheSelection() {
    Rig rig;
    rig.Show();
    TForm1& form = rig.Form();
    auto& list = *form.CheckListBox1;
    vantrel::testing::FillList(list, {"A*", "B", "C*"}, 0);
    const auto click = [](QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); };
    click(form.Button8);  // up on the first item: nothing
    QCOMPARE(vantrel::testing::ListItems(list), (std::vector<std::string>{"A*", "B", "C*"}));
    click(form.Button9);
    QCOMPARE(vantrel::testing::ListItems(list), (std::vector<std::string>{"B", "A*", "C*"}));
    QCOMPARE(list.SelectedIndex(), 1);
    click(form.Button7);
    QCOMPARE(vantrel::testing::ListItems(list), (std::vector<std::string>{"B", "C*"}));
    QCOMPARE(list.SelectedIndex(), 0);
    list.SetSelectedIndex(1);
    click(form.Button8);
    QCOMPARE(vantrel::testing::ListItems(list), (std::vector<std::string>{"C*", "B"}));
    QCOMPARE(list.SelectedIndex(), 0);
  }

  void displayListsAnsweringAddressesInOrderWithNames() {
    Rig rig(true, {{"127.0.0.1", "pc01"}, {"127.0.0.9", "pc09"}});
    rig.Show();
    TForm1& form = rig.Form();
    rig.prober->live = {"127.0.0.1", "127.0.0.3", "127.0.0.9", "127.0.0.12"};
    vantrel::testing::FillList(*form.CheckListBox1,
                               {"127.0.0.1       - 127.0.0.5*", "127.0.0.6       - 127.0.0.7",
                                "127.0.0.8       - 127.0.0.12*"},
                               0);
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QCOMPARE(Commands(form), kScanning);
    QTRY_VERIFY_WITH_TIMEOUT(form.Scan().State() == ScanState::AfterScan, 10000);
    QCOMPARE(Commands(form), kAfterScan);
    QCOMPARE(rig.Rows(), (std::vector<std::string>{"127.0.0.1,pc01", "127.0.0.3,", "127.0.0.9,pc09",
                                                   "127.0.0.12,"}));
    QCOMPARE(form.Scan().ResultRowCount(), 5);
    QCOMPARE(form.StringGrid1->model()->rowCount(), 4);
    QCOMPARE(form.StringGrid1->model()->index(2, 1).data().toString(), QStringLiteral("pc09"));
    QCOMPARE(form.ProgressBar1->value(), 0);
  }

  void selectedDataCellsKeepTheWindowColour() {
    Rig rig;
    rig.Show();
    TForm1& form = rig.Form();
    rig.prober->live = {"127.0.0.1", "127.0.0.2"};
    vantrel::testing::FillList(*form.CheckListBox1, {"127.0.0.1       - 127.0.0.2*"}, 0);
    rig.ScanAndWait();
    QTableView& grid = *form.StringGrid1;
    const QModelIndex nameCell = grid.model()->index(1, 1);  // 127.0.0.2 has no name
    const QRect cell = grid.visualRect(nameCell);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(grid.selectionModel()->isSelected(nameCell));
    const QImage picture = grid.viewport()->grab().toImage();
    const QColor window = grid.palette().color(QPalette::Base);
    QCOMPARE(picture.pixelColor(cell.center()), window);
    QVERIFY(window != grid.palette().color(QPalette::Highlight));
  }

  void realEchoEngineSweepsLoopback() {
    // The loopback block answers on every Linux machine; nothing else is probed.
    Rig rig(true, {{"127.0.0.2", "loop2"}}, std::make_unique<vantrel::EchoSweeper>());
    rig.Show();
    TForm1& form = rig.Form();
    vantrel::testing::FillList(*form.CheckListBox1, {"127.0.0.1       - 127.0.0.3*"}, 0);
    rig.ScanAndWait();
    QVERIFY2(rig.boxes.shown.empty(),
             rig.boxes.shown.empty() ? "" : rig.boxes.shown.front().text.c_str());
    QCOMPARE(rig.Rows(), (std::vector<std::string>{"127.0.0.1,", "127.0.0.2,loop2", "127.0.0.3,"}));
    QCOMPARE(Commands(form), kAfterScan);
  }

  void abortKeepsTheRowsFoundSoFar() {
    Rig rig;
    rig.Show();
    TForm1& form = rig.Form();
    rig.prober->live = {"127.0.0.1", "127.0.0.2", "127.0.0.30"};
    rig.prober->HoldAt("127.0.0.11");
    vantrel::testing::FillList(*form.CheckListBox1, {"127.0.0.1       - 127.0.0.40*"}, 0);
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QVERIFY(rig.prober->WaitUntilHeld());
    QTRY_COMPARE(rig.Rows(), (std::vector<std::string>{"127.0.0.1,", "127.0.0.2,"}));
    QTRY_COMPARE(form.ProgressBar1->value(), 250);  // 10 of 40 addresses
    QCOMPARE(Commands(form), kScanning);

    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QCOMPARE(Commands(form), kAfterScan);
    QCOMPARE(form.ProgressBar1->value(), 0);
    QTest::qWait(100);
    QCOMPARE(rig.Rows(), (std::vector<std::string>{"127.0.0.1,", "127.0.0.2,"}));
    QCOMPARE(form.Scan().ResultRowCount(), 3);
  }

  void closingSavesTheList_data() {
    QTest::addColumn<bool>("byExitButton");
    QTest::newRow("exit button") << true;
    QTest::newRow("close box") << false;
  }

  void closingSavesTheList() {
    QFETCH(bool, byExitButton);
    Rig rig;
    rig.Show();
    TForm1& form = rig.Form();
    vantrel::testing::FillList(*form.CheckListBox1,
                               {"10.0.0.1        - 10.0.0.9", "192.168.0.1     - 192.168.0.1*"}, 1);
    if (byExitButton) {
      QTest::mouseClick(form.Button4, Qt::LeftButton);
    } else {
      form.close();
    }
    QVERIFY(!form.isVisible());
    vantrel::MemoryRangeList stored;
    vantrel::LoadRangeList(stored, rig.SettingsFile(), [] { return std::string("9.9.9.9"); });
    QCOMPARE(vantrel::testing::ListItems(stored), vantrel::testing::ListItems(*form.CheckListBox1));
    QCOMPARE(stored.SelectedIndex(), 1);
    QVERIFY(rig.boxes.shown.empty());
  }

  void failedSaveIsShownAndTheWindowStillCloses() {
    Rig rig;
    rig.Show();
    rig.settingsFile = rig.Folder() / "no such folder" / "Kestrami.dat";
    rig.Form().close();
    QVERIFY(!rig.Form().isVisible());
    QCOMPARE(rig.boxes.shown.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(rig.boxes.shown.front().text)
                .startsWith(QStringLiteral("ファイルの読み書きに失敗しました。")));
  }

  void closingDuringScanAbortsAndSaves() {
    Rig rig;
    rig.Show();
    TForm1& form = rig.Form();
    rig.prober->HoldAt("127.0.0.3");
    vantrel::testing::FillList(*form.CheckListBox1, {"127.0.0.1       - 127.0.0.9*"}, 0);
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QVERIFY(rig.prober->WaitUntilHeld());
    form.close();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.Scan().State(), ScanState::AfterScan);
    QVERIFY(fs::exists(rig.SettingsFile()));
    // The held walk stops without probing another address.
    QTRY_VERIFY(!form.Scan().Busy());
    QCOMPARE(rig.prober->Probed(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
  }

  void exportWritesCp932LinesThroughTheDialog() {
    Rig rig(true, {{"127.0.0.1", "pc01"}});
    rig.Show();
    TForm1& form = rig.Form();
    rig.prober->live = {"127.0.0.1", "127.0.0.7"};
    vantrel::testing::FillList(*form.CheckListBox1, {"127.0.0.1       - 127.0.0.9*"}, 0);
    rig.ScanAndWait();
    const fs::path file = rig.Folder() / "out.txt";
    WriteBytes(file, "old");

    rig.dialog.answer = std::nullopt;  // cancelled: nothing written
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(vantrel::ReadFileBytes(file), std::string("old"));
    QCOMPARE(rig.dialog.askedFolder, rig.Folder());
    QCOMPARE(rig.dialog.askedParent, &form);

    rig.dialog.answer = file;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    const std::string expected =
        "\x82\x68\x82\x6f\x83\x41\x83\x68\x83\x8c\x83\x58,"                  // ＩＰアドレス
        "\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5b\x83\x5e\x96\xbc\r\n"       // コンピュータ名
        "127.0.0.1,pc01\r\n"
        "127.0.0.7,\r\n";
    QCOMPARE(vantrel::ReadFileBytes(file), expected);
    QVERIFY(rig.boxes.shown.empty());
  }

  void exportFailureReachesTheErrorBox() {
    Rig rig;
    rig.Show();
    TForm1& form = rig.Form();
    rig.ScanAndWait();
    rig.dialog.answer = rig.Folder() / "no such folder" / "out.txt";
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(rig.boxes.shown.size(), std::size_t{1});
    QCOMPARE(rig.boxes.shown.front().kind, RecordingBoxes::Kind::Exception);
    QVERIFY(QString::fromStdString(rig.boxes.shown.front().text)
                .startsWith(QStringLiteral("ファイルの読み書きに失敗しました。")));
    QVERIFY(form.isVisible());
    QCOMPARE(Commands(form), kAfterScan);
  }

  void errorInHandlerReachesTheErrorBoxAndWindowStays() {
    Rig rig;
    rig.Show();
    TForm1& form = rig.Form();
    // A hand-edited settings file can hold an entry that is not a range.
    vantrel::testing::FillList(*form.CheckListBox1, {"127.0.0.x       - 127.0.0.9*"}, 0);
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QTRY_COMPARE(rig.boxes.shown.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(rig.boxes.shown.front().text)
                .endsWith(QStringLiteral("は有効な整数値ではありません。")));
    QVERIFY(form.isVisible());
    QCOMPARE(Commands(form), kAfterScan);

    // No ICMP socket: its message in a plain box.
    rig.prober->unavailable = true;
    vantrel::testing::FillList(*form.CheckListBox1, {"127.0.0.1       - 127.0.0.9*"}, 0);
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QTRY_COMPARE(rig.boxes.shown.size(), std::size_t{2});
    QCOMPARE(rig.boxes.shown.back().kind, RecordingBoxes::Kind::Message);
    QCOMPARE(rig.boxes.shown.back().text, std::string("Unable to get ping handle\nno socket"));
    QCOMPARE(Commands(form), kAfterScan);
  }

  void errorInAnyEventHandlerIsCaughtByTheApplication() {
    Rig rig;
    // An event handler of any object that throws: the application shows the message and goes on.
    struct Throwing final : QObject {
      bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw vantrel::ListIndexError(7);
        return QObject::event(event);
      }
    } throwing;
    QEvent event(QEvent::User);
    QCOMPARE(QCoreApplication::sendEvent(&throwing, &event), false);
    QCOMPARE(rig.BoxTexts(), std::vector<std::string>{"リストのインデックスが範囲を超えています (7)。"});
    QCOMPARE(rig.boxes.shown.front().kind, RecordingBoxes::Kind::Exception);
  }
};

VANTREL_UI_TEST_MAIN(WindowTest)
#include "WindowTest.moc"
