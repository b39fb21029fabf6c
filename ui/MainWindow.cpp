#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "ranges/RangeEditing.h"
#include "scan/Export.h"
#include "settings/RangeStore.h"
#include "ui/AboutText.h"
#include "ui/AddressEntryField.h"
#include "ui/Fonts.h"
#include "ui/Geometry.h"
#include "ui/Pictures.h"
#include "ui/RangeListView.h"
#include "ui/ResultsGrid.h"
#include "ui/ScanPump.h"
#include "ui/TabStrip.h"
#include "version/Version.h"

namespace vantrel::ui {
namespace {

constexpr int kProgressSteps = 1000;

inline constexpr char kScanningCaption[] = "Vantrel－検索中";
inline constexpr char kNetworkMissing[] = "Winsock ver1.1が使える環境ではありません";

// A push button that Return and keypad Enter press, as Space does, when it has the focus: what a
// Windows user expects of a focused button.
class CommandButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (!event->isAutoRepeat()) click();
      event->accept();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, QRect bounds) {
  auto* button = new CommandButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(bounds);
  button->setAutoDefault(false);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, QRect bounds) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(bounds);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// A page is the window's child, laid over the tab strip's page area, not the tab strip's child:
// the accessibility tree shows a tab bar's tabs alone, so controls inside it would be out of reach
// for a screen reader.
// Each page is named after its tab for a screen reader, which shows the page's controls beneath it.
QWidget* MakePage(QWidget* window, const char* name, const char* title) {
  auto* page = new QWidget(window);
  page->setObjectName(QString::fromLatin1(name));
  page->setAccessibleName(QString::fromUtf8(title));
  page->setGeometry(kLayout.page.translated(kLayout.tabStrip.topLeft()));
  page->setAutoFillBackground(true);
  // Presses on a page stay there; only presses on the tabs switch pages.
  page->setAttribute(Qt::WA_NoMousePropagation);
  return page;
}

// `title` names the field for a screen reader, as its label does on the screen.
AddressEntryField* MakeAddressField(QWidget* parent, const char* name, const char* title, QRect bounds) {
  auto* field = new AddressEntryField(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->SetAccessibleNames(QString::fromUtf8(title));
  field->setGeometry(bounds);
  return field;
}

}  // namespace

MainWindow::MainWindow(MainWindowSeams seams, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      seams_(std::move(seams)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  setWindowIcon(ProgramIcon());
  setFont(GothicFont(kProportionalGothic, 12));
  setFixedSize(kLayout.client);
  move(kLayout.position);
  results_ = new ResultsModel(this);
  scanPump_ = new ScanPump([this] { PumpScan(); }, this);
  CreatePages();
  driver_ = std::make_unique<ScanDriver>(ScanSeams{
      .ranges = ranges_,
      .prober = *seams_.prober,
      .events = *this,
      .rowSink = results_,
      .resolver = seams_.resolver.get(),
      .wake = scanPump_->Waker(),
  });
  StateChanged(driver_->State());
  if (!seams_.networkReady) {
    seams_.boxes.ShowError(kNetworkMissing);
    return;  // the program ends without showing the window
  }
  ConnectHandlers();
}

MainWindow::~MainWindow() {
  // The scan stops while the range list it reads and the widgets it reports to are still here.
  // The range list and its model go next, with the members; the range page's view, a child
  // widget, goes after them and lets go of the model as it goes.
  driver_.reset();
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_ || !Ready()) return;
  shown_ = true;
  ReportErrors([this] { LoadOnFirstShow(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (Ready()) ReportErrors([this] { SaveOnClose(); });
  event->accept();
}

void MainWindow::OnExportClicked() {
  ReportErrors([this] {
    const std::optional<std::filesystem::path> file = seams_.saveDialog.AskSavePath(this, seams_.exportFolder());
    if (file) ExportResults(*file, driver_->Rows());
  });
}

void MainWindow::OnScanClicked() {
  ReportErrors([this] { driver_->Start(); });
}

void MainWindow::OnAbortClicked() {
  ReportErrors([this] { driver_->Stop(); });
}

void MainWindow::OnAddClicked() {
  ReportErrors([this] {
    const std::optional<AddRefusal> refusal =
        AddRange(ranges_, Ipv4Address(startAddress_->Value()), Ipv4Address(endAddress_->Value()));
    if (refusal) seams_.boxes.ShowError(std::string(RefusalMessage(*refusal)));
  });
}

void MainWindow::OnDeleteClicked() {
  ReportErrors([this] { DeleteSelectedRange(ranges_); });
}

void MainWindow::OnUpClicked() {
  ReportErrors([this] { MoveSelectedRangeUp(ranges_); });
}

void MainWindow::OnDownClicked() {
  ReportErrors([this] { MoveSelectedRangeDown(ranges_); });
}

void MainWindow::OnTabPressed(int tab) {
  ReportErrors([this, tab] { ShowPage(tab); });
}

void MainWindow::ShowPage(int page) {
  if (page < 0 || page >= kPageCount) return;
  QWidget* front = pages_[static_cast<std::size_t>(page)];
  front->raise();
  front->show();
  // Pages behind are hidden too, so that Tab never wanders onto a page out of view.
  for (QWidget* other : pages_) {
    if (other != front) other->hide();
  }
}

void MainWindow::PumpScan() {
  ReportErrors([this] { driver_->Pump(); });
}

void MainWindow::CreatePages() {
  tabStrip_ = new TabStrip(this);
  tabStrip_->setObjectName(QStringLiteral("tabStrip"));
  tabStrip_->setGeometry(kLayout.tabStrip);
  for (const char* tab : kPageTitles) tabStrip_->addTab(QString::fromUtf8(tab));
  tabStrip_->setCurrentIndex(kResultsPage);
  // Created back to front, so that the results page starts in front.
  CreateAboutPage();
  CreateVersionPage();
  CreateRangePage();
  CreateResultsPage();
  ShowPage(kResultsPage);
}

void MainWindow::CreateResultsPage() {
  QWidget* page = MakePage(this, "resultsPage", kPageTitles[kResultsPage]);
  pages_[kResultsPage] = page;

  // How far the scan has come, in the free strip above the grid; empty when idle.
  progressBar_ = new QProgressBar(page);
  progressBar_->setObjectName(QStringLiteral("progressBar"));
  progressBar_->setGeometry(kLayout.results.progressBar);
  progressBar_->setRange(0, kProgressSteps);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  progressBar_->setAccessibleName(QStringLiteral("進み具合"));

  resultsView_ = new ResultsView(results_, page);
  resultsView_->setObjectName(QStringLiteral("resultsView"));
  resultsView_->setGeometry(kLayout.results.resultsView);
  resultsView_->setAccessibleName(QStringLiteral("応答したＩＰアドレスとコンピュータ名"));

  exportButton_ = MakeButton(page, "exportButton", "テキスト出力", kLayout.results.exportButton);
  scanButton_ = MakeButton(page, "scanButton", "表示", kLayout.results.scanButton);
  abortButton_ = MakeButton(page, "abortButton", "中止", kLayout.results.abortButton);
  exitButton_ = MakeButton(page, "exitButton", "終了", kLayout.results.exitButton);
}

void MainWindow::CreateRangePage() {
  QWidget* page = MakePage(this, "rangePage", kPageTitles[kRangePage]);
  pages_[kRangePage] = page;
  const QFont labelFont = GothicFont(kProportionalGothic, 15);
  const WindowLayout::RangePage& layout = kLayout.range;
  MakeLabel(page, "startAddressLabel", "開始ＩＰアドレス", layout.startAddressLabel)->setFont(labelFont);
  MakeLabel(page, "endAddressLabel", "終了ＩＰアドレス", layout.endAddressLabel)->setFont(labelFont);
  startAddress_ = MakeAddressField(page, "startAddress", "開始ＩＰアドレス", layout.startAddress);
  MakeLabel(page, "addressDash", "-", layout.addressDash);
  endAddress_ = MakeAddressField(page, "endAddress", "終了ＩＰアドレス", layout.endAddress);
  addButton_ = MakeButton(page, "addButton", "追加", layout.addButton);
  rangeList_ = new RangeListView(rangesModel_, page);
  rangeList_->setObjectName(QStringLiteral("rangeList"));
  rangeList_->setGeometry(layout.rangeList);
  rangeList_->setAccessibleName(QStringLiteral("ＩＰアドレスの範囲"));
  rangeList_->setFont(GothicFont(kFixedGothic, 16));
  deleteButton_ = MakeButton(page, "deleteButton", "削除", layout.deleteButton);
  upButton_ = MakeButton(page, "upButton", "上へ", layout.upButton);
  downButton_ = MakeButton(page, "downButton", "下へ", layout.downButton);
  // The range page in reading order.
  QWidget::setTabOrder(startAddress_, endAddress_);
  QWidget::setTabOrder(endAddress_, addButton_);
  QWidget::setTabOrder(addButton_, rangeList_);
  QWidget::setTabOrder(rangeList_, deleteButton_);
  QWidget::setTabOrder(deleteButton_, upButton_);
  QWidget::setTabOrder(upButton_, downButton_);
}

void MainWindow::CreateVersionPage() {
  QWidget* page = MakePage(this, "versionPage", kPageTitles[kVersionPage]);
  pages_[kVersionPage] = page;
  auto* picture = new QLabel(page);
  picture->setObjectName(QStringLiteral("programPicture"));
  const WindowLayout::VersionPage& layout = kLayout.version;
  picture->setGeometry(layout.programPicture);
  picture->setPixmap(ProgramPicture(layout.programPicture.size(), devicePixelRatio()));
  picture->setAccessibleName(QString::fromUtf8(kApplicationTitle));
  MakeLabel(page, "programName", kApplicationTitle, layout.programName)
      ->setFont(GothicFont(kFixedGothic, 31, true, true));
  const std::string versionText = std::string("Version ") + kProgramVersion;
  MakeLabel(page, "programVersion", versionText.c_str(), layout.programVersion)
      ->setFont(GothicFont(kFixedGothic, 20, true));
  auto* separator = new QFrame(page);
  separator->setObjectName(QStringLiteral("separator"));
  separator->setGeometry(layout.separator);
  QPalette palette = separator->palette();
  palette.setColor(QPalette::Window, Qt::black);
  separator->setPalette(palette);
  separator->setAutoFillBackground(true);
}

void MainWindow::CreateAboutPage() {
  QWidget* page = MakePage(this, "aboutPage", kPageTitles[kAboutPage]);
  pages_[kAboutPage] = page;
  aboutText_ = new QPlainTextEdit(page);
  aboutText_->setObjectName(QStringLiteral("aboutText"));
  aboutText_->setGeometry(kLayout.about.aboutText);
  aboutText_->setReadOnly(true);
  aboutText_->setAccessibleName(QString::fromUtf8(kPageTitles[kAboutPage]));
  aboutText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  aboutText_->setFont(GothicFont(kFixedGothic, 12));
}

void MainWindow::ConnectHandlers() {
  connect(exportButton_, &QPushButton::clicked, this, &MainWindow::OnExportClicked);
  connect(scanButton_, &QPushButton::clicked, this, &MainWindow::OnScanClicked);
  connect(abortButton_, &QPushButton::clicked, this, &MainWindow::OnAbortClicked);
  connect(exitButton_, &QPushButton::clicked, this, &MainWindow::close);
  connect(addButton_, &QPushButton::clicked, this, &MainWindow::OnAddClicked);
  connect(deleteButton_, &QPushButton::clicked, this, &MainWindow::OnDeleteClicked);
  connect(upButton_, &QPushButton::clicked, this, &MainWindow::OnUpClicked);
  connect(downButton_, &QPushButton::clicked, this, &MainWindow::OnDownClicked);
  connect(tabStrip_, &TabStrip::pressed, this, &MainWindow::OnTabPressed);
  // Keys and the mouse wheel also move the tab strip; its page follows so the two never disagree.
  connect(tabStrip_, &QTabBar::currentChanged, this, &MainWindow::ShowPage);
}

void MainWindow::LoadOnFirstShow() {
  // A broken settings file must not keep the about page empty or another page in front: those
  // steps come first, each through the error box on its own.
  ReportErrors([this] { FillAboutPage(); });
  ShowPage(kResultsPage);
  const std::filesystem::path settings = seams_.settingsPath();
  ReportErrors([&] { LoadRangeList(ranges_, settings, seams_.localAddress); },
               [&] {
                 // The file holds ranges the list does not: the save on close keeps it first.
                 std::error_code ignored;
                 keepSettingsBackup_ = std::filesystem::exists(settings, ignored);
                 return keepSettingsBackup_ ? "読み込めなかった設定ファイルは、終了時に " +
                                                  BackupPath(settings).filename().string() + " として残します。"
                                            : std::string();
               });
}

void MainWindow::SaveOnClose() {
  // A scan never runs on without its window: it stops here and the program ends.
  driver_->Stop();
  SaveRangeList(ranges_, seams_.settingsPath(), keepSettingsBackup_);
}

void MainWindow::FillAboutPage() {
  const std::optional<std::string> text = ReadAboutText(seams_.aboutFile());
  aboutText_->setPlainText(QString::fromStdString(text.value_or(kAboutMissingText)));
}

void MainWindow::ReportErrors(const std::function<void()>& handler, const std::function<std::string()>& note) {
  try {
    handler();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // The box is the last stop: an error in making the note or showing the box is only logged, so
    // that nothing ever leaves a handler into Qt's event dispatch.
    try {
      ShowApplicationError(seams_.boxes, error, note ? note() : std::string());
    } catch (...) {
      qWarning("vantrel: an error could not be shown in the error box");
    }
  }
}

void MainWindow::ShowProgress(const ScanProgress& progress) {
  const std::int64_t done = progress.total > 0 ? progress.walked * kProgressSteps / progress.total : 0;
  progressBar_->setValue(static_cast<int>(std::clamp<std::int64_t>(done, 0, kProgressSteps)));
}

void MainWindow::StateChanged(ScanState state) {
  const bool scanning = state == ScanState::Scanning;
  scanButton_->setEnabled(!scanning);
  abortButton_->setEnabled(scanning);
  exportButton_->setEnabled(state == ScanState::AfterScan);
  setWindowTitle(QString::fromUtf8(scanning ? kScanningCaption : kApplicationTitle));
  if (!scanning) progressBar_->setValue(0);  // the bar is empty while no scan runs
}

void MainWindow::ProgressChanged(const ScanProgress& progress) {
  if (driver_->State() == ScanState::Scanning) ShowProgress(progress);
}

}  // namespace vantrel::ui
