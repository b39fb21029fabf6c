#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "ranges/RangeEditing.h"
#include "scan/Export.h"
#include "settings/RangeStore.h"
#include "ui/AboutText.h"
#include "ui/AddressEntryField.h"
#include "ui/Fonts.h"
#include "ui/Pictures.h"
#include "ui/RangeCheckList.h"
#include "ui/ResultsGrid.h"
#include "ui/ScanPump.h"
#include "ui/TabStrip.h"
#include "version/Version.h"

namespace vantrel::ui {
namespace {

constexpr int kClientWidth = 417;     // pixels
constexpr int kClientHeight = 285;    // pixels
constexpr int kProgressSteps = 1000;

inline constexpr char kScanningCaption[] = "Vantrel－検索中";
inline constexpr char kNetworkMissing[] = "Winsock ver1.1が使える環境ではありません";

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, QRect bounds) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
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

QWidget* MakePage(QWidget* parent, const char* name) {
  auto* page = new QWidget(parent);
  page->setObjectName(QString::fromLatin1(name));
  page->setGeometry(8, 24, 385, 241);
  page->setAutoFillBackground(true);
  // Presses on a page stay there; only presses on the tabs switch pages.
  page->setAttribute(Qt::WA_NoMousePropagation);
  return page;
}

AddressEntryField* MakeAddressField(QWidget* parent, const char* name, QRect bounds) {
  auto* field = new AddressEntryField(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setGeometry(bounds);
  return field;
}

}  // namespace

MainWindow::MainWindow(MainWindowSeams seams, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      seams_(std::move(seams)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  setWindowIcon(ProgramIcon());
  setFont(GothicFont(kProportionalGothic, 12));
  setFixedSize(kClientWidth, kClientHeight);
  move(194, 107);
  results_ = new ResultsModel(this);
  scanPump_ = new ScanPump([this] { PumpScan(); }, this);
  CreatePages();
  driver_ = std::make_unique<ScanDriver>(ScanSeams{
      .ranges = *rangeList_,
      .prober = *seams_.prober,
      .events = *this,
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
    const std::optional<std::filesystem::path> file =
        seams_.saveDialog.AskSavePath(this, seams_.executableFolder());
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
        AddRange(*rangeList_, Ipv4Address(startAddress_->Value()), Ipv4Address(endAddress_->Value()));
    if (refusal) seams_.boxes.ShowError(std::string(RefusalMessage(*refusal)));
  });
}

void MainWindow::OnDeleteClicked() {
  ReportErrors([this] { DeleteSelectedRange(*rangeList_); });
}

void MainWindow::OnUpClicked() {
  ReportErrors([this] { MoveSelectedRangeUp(*rangeList_); });
}

void MainWindow::OnDownClicked() {
  ReportErrors([this] { MoveSelectedRangeDown(*rangeList_); });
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
  tabStrip_->setGeometry(8, 8, 401, 273);
  for (const char* tab : {"接続一覧", "範囲指定", "バージョン情報", "このソフトについて"}) {
    tabStrip_->addTab(QString::fromUtf8(tab));
  }
  tabStrip_->setCurrentIndex(kResultsPage);
  // Created back to front, so that the results page starts in front.
  CreateAboutPage();
  CreateVersionPage();
  CreateRangePage();
  CreateResultsPage();
  ShowPage(kResultsPage);
}

void MainWindow::CreateResultsPage() {
  QWidget* page = MakePage(tabStrip_, "resultsPage");
  pages_[kResultsPage] = page;

  // How far the scan has come, in the free strip above the grid; empty when idle.
  progressBar_ = new QProgressBar(page);
  progressBar_->setObjectName(QStringLiteral("progressBar"));
  progressBar_->setGeometry(8, 5, 369, 7);
  progressBar_->setRange(0, kProgressSteps);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);

  resultsView_ = new ResultsView(results_, page);
  resultsView_->setObjectName(QStringLiteral("resultsView"));
  resultsView_->setGeometry(8, 16, 369, 193);

  exportButton_ = MakeButton(page, "exportButton", "テキスト出力", {24, 216, 89, 25});
  scanButton_ = MakeButton(page, "scanButton", "表示", {176, 216, 57, 25});
  abortButton_ = MakeButton(page, "abortButton", "中止", {240, 216, 57, 25});
  exitButton_ = MakeButton(page, "exitButton", "終了", {312, 216, 57, 25});
}

void MainWindow::CreateRangePage() {
  QWidget* page = MakePage(tabStrip_, "rangePage");
  pages_[kRangePage] = page;
  const QFont labelFont = GothicFont(kProportionalGothic, 15);
  MakeLabel(page, "startAddressLabel", "開始ＩＰアドレス", {32, 11, 96, 15})->setFont(labelFont);
  MakeLabel(page, "endAddressLabel", "終了ＩＰアドレス", {184, 11, 96, 15})->setFont(labelFont);
  startAddress_ = MakeAddressField(page, "startAddress", {24, 30, 129, 25});
  MakeLabel(page, "addressDash", "-", {162, 38, 6, 12});
  endAddress_ = MakeAddressField(page, "endAddress", {176, 30, 129, 25});
  addButton_ = MakeButton(page, "addButton", "追加", {328, 31, 49, 25});
  rangeList_ = new RangeCheckList(page);
  rangeList_->setObjectName(QStringLiteral("rangeList"));
  rangeList_->setGeometry(16, 65, 305, 173);
  rangeList_->setFont(GothicFont(kFixedGothic, 16));
  deleteButton_ = MakeButton(page, "deleteButton", "削除", {328, 76, 49, 25});
  upButton_ = MakeButton(page, "upButton", "上へ", {328, 152, 49, 25});
  downButton_ = MakeButton(page, "downButton", "下へ", {328, 184, 49, 25});
  // The range page in reading order.
  QWidget::setTabOrder(startAddress_, endAddress_);
  QWidget::setTabOrder(endAddress_, addButton_);
  QWidget::setTabOrder(addButton_, rangeList_);
  QWidget::setTabOrder(rangeList_, deleteButton_);
  QWidget::setTabOrder(deleteButton_, upButton_);
  QWidget::setTabOrder(upButton_, downButton_);
}

void MainWindow::CreateVersionPage() {
  QWidget* page = MakePage(tabStrip_, "versionPage");
  pages_[kVersionPage] = page;
  auto* picture = new QLabel(page);
  picture->setObjectName(QStringLiteral("programPicture"));
  picture->setGeometry(24, 24, 57, 57);
  picture->setPixmap(ProgramPicture(QSize(57, 57), devicePixelRatio()));
  MakeLabel(page, "programName", kApplicationTitle, {96, 32, 264, 31})
      ->setFont(GothicFont(kFixedGothic, 31, true, true));
  const std::string versionText = std::string("Version ") + kProgramVersion;
  MakeLabel(page, "programVersion", versionText.c_str(), {96, 88, 143, 20})
      ->setFont(GothicFont(kFixedGothic, 20, true));
  auto* separator = new QFrame(page);
  separator->setObjectName(QStringLiteral("separator"));
  separator->setGeometry(24, 168, 337, 2);
  QPalette palette = separator->palette();
  palette.setColor(QPalette::Window, Qt::black);
  separator->setPalette(palette);
  separator->setAutoFillBackground(true);
}

void MainWindow::CreateAboutPage() {
  QWidget* page = MakePage(tabStrip_, "aboutPage");
  pages_[kAboutPage] = page;
  aboutText_ = new QPlainTextEdit(page);
  aboutText_->setObjectName(QStringLiteral("aboutText"));
  aboutText_->setGeometry(8, 8, 370, 225);
  aboutText_->setReadOnly(true);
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
  ReportErrors([&] { LoadRangeList(*rangeList_, settings, seams_.localAddress); },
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
  SaveRangeList(*rangeList_, seams_.settingsPath(), keepSettingsBackup_);
}

void MainWindow::FillAboutPage() {
  const std::optional<std::string> text =
      ReadAboutText(seams_.aboutFile());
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
  const std::int64_t done =
      progress.total > 0 ? progress.walked * kProgressSteps / progress.total : 0;
  progressBar_->setValue(static_cast<int>(std::clamp<std::int64_t>(done, 0, kProgressSteps)));
}

void MainWindow::RowsCleared() { results_->Clear(); }

void MainWindow::RowsAppended(std::size_t first, std::size_t count) {
  results_->Append(std::span(driver_->Rows()).subspan(first, count));
}

void MainWindow::NameFound(std::size_t row) { results_->SetName(row, driver_->Rows()[row].name); }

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
