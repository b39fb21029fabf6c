/*
 * Builds the main window, runs its handlers and paces the scan's updates. The constructor creates
 * the model, the adapters and the widgets first; FormCreate then makes the driver and connects the
 * handlers, but only if the start-up check passes, so a null driver_ marks a window that must stay
 * closed. During a scan, wake-ups pass through OnScanWake, SchedulePump and PumpScan, which
 * collapse them into timed updates on the window's thread. Button clicks, the pump timer, showing
 * and closing all run inside RunHandler, which turns an exception into an error box.
 */
#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <array>

#include "ranges/RangeEditing.h"
#include "scan/Export.h"
#include "settings/RangeStore.h"
#include "ui/AboutText.h"
#include "ui/AddressEntryField.h"
#include "ui/Fonts.h"
#include "ui/Pictures.h"
#include "ui/RangeCheckList.h"
#include "ui/ResultsGrid.h"
#include "ui/TabStrip.h"

namespace vantrel::ui {
namespace {

constexpr int kClientWidth = 417;   // pixels
constexpr int kClientHeight = 285;  // pixels
constexpr int kPumpIntervalMs = 30; // at most one scan update per this many milliseconds
// The bar's scale is fixed whatever the size of the scan; RefreshScanView converts the progress
// into it.
constexpr int kProgressSteps = 1000;

inline constexpr char kWinsockMissing[] = "Winsock ver1.1が使える環境ではありません";
inline constexpr char kVersionText[] = "Version 2.1.0";

// The commands and caption the scan switches between its states.
class FormCommands final : public ScanCommands {
 public:
  // Made before the buttons exist. That works because each call reads the form's pointers afresh,
  // but none may come before CreateComponents has run.
  explicit FormCommands(TForm1& form) : form_(form) {}
  void SetDisplayEnabled(bool enabled) override { form_.Button2->setEnabled(enabled); }
  void SetAbortEnabled(bool enabled) override { form_.Button3->setEnabled(enabled); }
  void SetExportEnabled(bool enabled) override { form_.Button1->setEnabled(enabled); }
  void SetCaption(const std::string& caption) override {
    form_.setWindowTitle(QString::fromStdString(caption));
  }

 private:
  TForm1& form_;
};

// Add's refusals in the "エラー" box.
class RefusalBox final : public ErrorBox {
 public:
  explicit RefusalBox(MessageBoxes& boxes) : boxes_(boxes) {}
  void ShowError(const std::string& message) override { boxes_.ShowError(message); }

 private:
  MessageBoxes& boxes_;
};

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

QWidget* MakePanel(QWidget* parent, const char* name) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QString::fromLatin1(name));
  // All pages share one rectangle, relative to the tab strip, so which one is seen depends on
  // BringPageToFront.
  panel->setGeometry(8, 24, 385, 241);
  panel->setAutoFillBackground(true);
  // Presses on a page stay there; only presses on the tabs switch pages.
  panel->setAttribute(Qt::WA_NoMousePropagation);
  return panel;
}

}  // namespace

TForm1::TForm1(FormSeams seams, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      seams_(std::move(seams)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(kIdleCaption));
  setWindowIcon(ProgramIcon());
  setFont(GothicFont(kProportionalGothic, 12));
  setFixedSize(kClientWidth, kClientHeight);
  move(194, 107);
  // Points at the caller's dialog, which seams_ holds only by reference, so the caller must keep
  // it alive as long as the window.
  SaveDialog1 = &seams_.saveDialog;
  // Needed before CreateComponents, which hands this model to the grid.
  results_ = new ResultsModel(this);
  commands_ = std::make_unique<FormCommands>(*this);
  refusals_ = std::make_unique<RefusalBox>(seams_.boxes);
  pumpTimer_ = new QTimer(this);
  pumpTimer_->setSingleShot(true);
  connect(pumpTimer_, &QTimer::timeout, this, [this] { RunHandler([this] { PumpScan(); }); });
  CreateComponents();
  // Sets the buttons and caption for a window that has not scanned yet; it needs the widgets from
  // the line above.
  ApplyScanState(ScanState::BeforeFirstScan, *commands_);
  FormCreate();
}

TForm1::~TForm1() {
  // Stop the scan's threads while every widget they report to is still here.
  if (driver_ != nullptr && driver_->State() == ScanState::Scanning) driver_->Abort();
  // The driver was handed the range list, the model, the commands and a callback into this window,
  // so it has to go before any of them.
  driver_.reset();
}

void TForm1::FormCreate() {
  // A check that was not supplied counts as failed.
  if (!seams_.winsockReady || !seams_.winsockReady()) {
    seams_.boxes.ShowError(kWinsockMissing);
    return;  // Ready() stays false: the program ends without showing the window
  }
  CreateAddressFields();
  // The prober must not be null, as it is dereferenced here; the resolver may be. Both stay owned
  // by seams_, which is declared before driver_ and so outlives it.
  driver_ = std::make_unique<ScanDriver>(ScanSeams{
      .ranges = *CheckListBox1,
      .table = *results_,
      .commands = *commands_,
      .prober = *seams_.prober,
      .resolver = seams_.resolver.get(),
      .wake = [this] { OnScanWake(); },
      .lookupThreads = seams_.lookupThreads,
  });
  // Connected last, so the click handlers can use driver_ without testing it for null.
  ConnectHandlers();
}

void TForm1::FormShow() {
  WriteResultsHeader(*results_);
  // A broken settings file must not keep the about page empty or another page in front: the
  // remaining steps run first, then the first error goes to the error box.
  std::exception_ptr firstError;
  try {
    LoadRangeList(*CheckListBox1, seams_.settingsPath(), seams_.localAddress);
  } catch (...) {
    firstError = std::current_exception();
  }
  try {
    FillAboutPage();
  } catch (...) {
    if (!firstError) firstError = std::current_exception();
  }
  BringPageToFront(0);
  // Goes to the RunHandler call in showEvent. If both steps failed, the second error is dropped.
  if (firstError) std::rethrow_exception(firstError);
}

void TForm1::FormClose() {
  // A scan never runs on without its window: it stops here and the program ends.
  if (driver_->State() == ScanState::Scanning) driver_->Abort();
  // Comes before the save, so the view is already up to date if writing the settings file throws.
  RefreshScanView();
  SaveRangeList(*CheckListBox1, seams_.settingsPath());
}

void TForm1::TabControl1MouseDown() { BringPageToFront(TabControl1->currentIndex()); }

void TForm1::Button1Click() {
  const std::filesystem::path folder = seams_.executableFolder();
  const std::optional<std::filesystem::path> file = SaveDialog1->AskSavePath(this, folder);
  if (!file) return;
  // The row count is read after the dialog has returned, not when the button was pressed.
  ExportResults(*file, *results_, driver_->ResultRowCount());
}

void TForm1::Button2Click() {
  RunThenRefresh([this] { driver_->Display(); });
}

void TForm1::Button3Click() {
  driver_->Abort();
  RefreshScanView();
}

// Goes through closeEvent like the title bar's close button, so both stop the scan and store the
// list.
void TForm1::Button4Click() { close(); }

void TForm1::Button6Click() {
  AddRange(*CheckListBox1, FAddrWnd1->Value(), FAddrWnd2->Value(), *refusals_);
}

void TForm1::Button7Click() { DeleteSelectedRange(*CheckListBox1); }
void TForm1::Button8Click() { MoveSelectedRangeUp(*CheckListBox1); }
void TForm1::Button9Click() { MoveSelectedRangeDown(*CheckListBox1); }

void TForm1::StringGrid1DrawCell(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  DrawResultsCell(painter, option, index);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events can come more than once, and a second FormShow would load the range list again.
  // The flag is set before the call, so a failed first run is not repeated either.
  if (shown_ || !Ready()) return;
  shown_ = true;
  RunHandler([this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A window that failed its start-up check skips this and leaves the settings file alone. When
  // FormClose throws, the error is shown and the window still closes.
  if (Ready()) RunHandler([this] { FormClose(); });
  event->accept();
}

void TForm1::CreateComponents() {
  TabControl1 = new TabStrip(this);
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  TabControl1->setGeometry(8, 8, 401, 273);
  // The order of the tabs must match the array in BringPageToFront: tab 0 is Panel1, tab 3 is
  // Panel4.
  for (const char* tab : {"接続一覧", "範囲指定", "バージョン情報", "このソフトについて"}) {
    TabControl1->addTab(QString::fromUtf8(tab));
  }
  TabControl1->setCurrentIndex(0);
  // Created back to front, so that the results page starts in front.
  CreateAboutPage();
  CreateVersionPage();
  CreateRangePage();
  CreateResultsPage();
  // Needs all four panels, since it hides every page but the front one.
  BringPageToFront(0);
}

void TForm1::CreateResultsPage() {
  Panel1 = MakePanel(TabControl1, "Panel1");

  // How far the scan has come, in the free strip above the grid; empty when idle.
  ProgressBar1 = new QProgressBar(Panel1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(8, 5, 369, 7);
  ProgressBar1->setRange(0, kProgressSteps);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  StringGrid1 = new QTableView(Panel1);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
  StringGrid1->setGeometry(8, 16, 369, 193);
  StringGrid1->setFont(GothicFont(kFixedGothic, 12));
  StringGrid1->setModel(results_);
  // The view does not take ownership of a delegate, so the grid is also passed as its parent,
  // which deletes it.
  StringGrid1->setItemDelegate(new CellDrawDelegate(
      [this](QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
        StringGrid1DrawCell(painter, option, index);
      },
      StringGrid1));
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
  // Tab leaves the grid for the next widget instead of stepping through the cells.
  StringGrid1->setTabKeyNavigation(false);
  StringGrid1->setWordWrap(false);
  StringGrid1->setCornerButtonEnabled(false);
  QPalette palette = StringGrid1->palette();
  palette.setColor(QPalette::Mid, QColor(128, 128, 128));  // grid lines in the grey of grey text
  StringGrid1->setPalette(palette);
  QHeaderView* rows = StringGrid1->verticalHeader();
  rows->hide();
  // The style's own minimum can be larger than 15 pixels, so it is lowered before the row height
  // is set.
  rows->setMinimumSectionSize(1);
  rows->setDefaultSectionSize(15);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* columns = StringGrid1->horizontalHeader();
  columns->setMinimumSectionSize(1);
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setStretchLastSection(false);
  columns->setHighlightSections(false);
  columns->setSectionsClickable(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Sections exist only once the header has a model with columns, so setModel has to come before
  // these widths.
  columns->resizeSection(0, 91);
  columns->resizeSection(1, 89);
  columns->setFixedHeight(16);

  Button1 = MakeButton(Panel1, "Button1", "テキスト出力", {24, 216, 89, 25});
  Button2 = MakeButton(Panel1, "Button2", "表示", {176, 216, 57, 25});
  Button3 = MakeButton(Panel1, "Button3", "中止", {240, 216, 57, 25});
  Button4 = MakeButton(Panel1, "Button4", "終了", {312, 216, 57, 25});
}

void TForm1::CreateRangePage() {
  Panel2 = MakePanel(TabControl1, "Panel2");
  Label6 = MakeLabel(Panel2, "Label6", "開始ＩＰアドレス", {32, 11, 96, 15});
  Label6->setFont(GothicFont(kProportionalGothic, 15));
  Label7 = MakeLabel(Panel2, "Label7", "終了ＩＰアドレス", {184, 11, 96, 15});
  Label7->setFont(GothicFont(kProportionalGothic, 15));
  // These frames are only the sunken borders. CreateAddressFields later lays the entry fields over
  // them, using their geometry.
  for (auto [bevel, name, left] : {std::tuple{&IPAddress1, "IPAddress1", 24},
                                   std::tuple{&IPAddress2, "IPAddress2", 176}}) {
    *bevel = new QFrame(Panel2);
    (*bevel)->setObjectName(QString::fromLatin1(name));
    (*bevel)->setFrameStyle(QFrame::Box | QFrame::Sunken);
    (*bevel)->setGeometry(left, 30, 129, 25);
  }
  Label8 = MakeLabel(Panel2, "Label8", "-", {162, 38, 6, 12});
  Button6 = MakeButton(Panel2, "Button6", "追加", {328, 31, 49, 25});
  Button7 = MakeButton(Panel2, "Button7", "削除", {328, 76, 49, 25});
  Button8 = MakeButton(Panel2, "Button8", "上へ", {328, 152, 49, 25});
  Button9 = MakeButton(Panel2, "Button9", "下へ", {328, 184, 49, 25});
  CheckListBox1 = new RangeCheckList(Panel2);
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
  CheckListBox1->setGeometry(16, 65, 305, 173);
  CheckListBox1->setFont(GothicFont(kFixedGothic, 16));
}

void TForm1::CreateVersionPage() {
  Panel3 = MakePanel(TabControl1, "Panel3");
  Image1 = new QLabel(Panel3);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(24, 24, 57, 57);
  Image1->setPixmap(ProgramPicture(QSize(57, 57), devicePixelRatio()));
  Label1 = MakeLabel(Panel3, "Label1", kIdleCaption, {96, 32, 264, 31});
  Label1->setFont(GothicFont(kFixedGothic, 31, true, true));
  Label2 = MakeLabel(Panel3, "Label2", kVersionText, {96, 88, 143, 20});
  Label2->setFont(GothicFont(kFixedGothic, 20, true));
  Shape1 = new QFrame(Panel3);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  Shape1->setGeometry(24, 168, 337, 2);
  // The rule is a frame 337 pixels wide and 2 high that draws nothing but its background, so its
  // colour is the palette's Window role and needs the auto-fill below.
  QPalette palette = Shape1->palette();
  palette.setColor(QPalette::Window, Qt::black);
  Shape1->setPalette(palette);
  Shape1->setAutoFillBackground(true);
}

void TForm1::CreateAboutPage() {
  Panel4 = MakePanel(TabControl1, "Panel4");
  // Stays empty until FormShow calls FillAboutPage.
  Memo1 = new QPlainTextEdit(Panel4);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(8, 8, 370, 225);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFont(GothicFont(kFixedGothic, 12));
}

// Runs after CreateRangePage, as it needs Panel2 and the two frames. The fields are created after
// the other widgets of the page and would come last in the Tab order, so the whole chain is set
// again, from the start address to Button9.
void TForm1::CreateAddressFields() {
  FAddrWnd1 = new AddressEntryField(Panel2);
  FAddrWnd1->setObjectName(QStringLiteral("FAddrWnd1"));
  FAddrWnd1->setGeometry(IPAddress1->geometry());
  FAddrWnd2 = new AddressEntryField(Panel2);
  FAddrWnd2->setObjectName(QStringLiteral("FAddrWnd2"));
  FAddrWnd2->setGeometry(IPAddress2->geometry());
  FAddrWnd1->show();
  FAddrWnd2->show();
  // The range page in reading order.
  QWidget::setTabOrder(FAddrWnd1, FAddrWnd2);
  QWidget::setTabOrder(FAddrWnd2, Button6);
  QWidget::setTabOrder(Button6, CheckListBox1);
  QWidget::setTabOrder(CheckListBox1, Button7);
  QWidget::setTabOrder(Button7, Button8);
  QWidget::setTabOrder(Button8, Button9);
}

void TForm1::ConnectHandlers() {
  // Wraps each handler in RunHandler, so that an exception from a click does not escape into Qt's
  // event loop.
  const auto onClick = [this](QPushButton* button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
  };
  onClick(Button1, &TForm1::Button1Click);
  onClick(Button2, &TForm1::Button2Click);
  onClick(Button3, &TForm1::Button3Click);
  onClick(Button4, &TForm1::Button4Click);
  onClick(Button6, &TForm1::Button6Click);
  onClick(Button7, &TForm1::Button7Click);
  onClick(Button8, &TForm1::Button8Click);
  onClick(Button9, &TForm1::Button9Click);
  TabControl1->onMousePress = [this] { RunHandler([this] { TabControl1MouseDown(); }); };
  // Keys and the mouse wheel also move the tab strip; its page follows so the two never disagree.
  connect(TabControl1, &QTabBar::currentChanged, this, [this](int page) { BringPageToFront(page); });
}

void TForm1::BringPageToFront(int page) {
  const std::array<QWidget*, 4> pages{Panel1, Panel2, Panel3, Panel4};
  // Ignores an index without a page, such as the -1 that currentChanged reports when no tab is
  // current.
  if (page < 0 || page >= static_cast<int>(pages.size())) return;
  QWidget* front = pages[static_cast<std::size_t>(page)];
  front->raise();
  front->show();
  // Pages behind are hidden too, so that Tab never wanders onto a page out of view.
  for (QWidget* other : pages) {
    if (other != front) other->hide();
  }
}

void TForm1::FillAboutPage() {
  const std::optional<std::string> text =
      ReadAboutText(seams_.executableFolder() / kAboutFileName);
  // When ReadAboutText gives no text, the page shows kAboutMissingText instead.
  Memo1->setPlainText(QString::fromStdString(text.value_or(kAboutMissingText)));
}

void TForm1::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    ShowApplicationError(seams_.boxes, std::current_exception());
  }
}

void TForm1::OnScanWake() {
  // Only the first wake-up since the last pump finds the flag false and posts a call; a hundred
  // more before PumpScan clears it return here. That keeps a busy scan from flooding the event
  // queue.
  if (wakePending_.exchange(true)) return;
  // The queued call moves the work to the window's thread, where the timer lives. Qt drops a call
  // still waiting when the window is destroyed.
  QMetaObject::invokeMethod(this, [this] { SchedulePump(); }, Qt::QueuedConnection);
}

void TForm1::SchedulePump() {
  if (pumpTimer_->isActive()) return;
  // Waits out the rest of the interval: 12 ms after the last pump the timer gets 18 ms, after 45
  // ms it gets 0. Before the first pump a full interval is assumed, so that one starts without
  // delay.
  const qint64 since = sincePump_.isValid() ? sincePump_.elapsed() : kPumpIntervalMs;
  pumpTimer_->start(static_cast<int>(std::max<qint64>(0, kPumpIntervalMs - since)));
}

void TForm1::PumpScan() {
  // Cleared before the driver pumps, so a wake-up during the pump posts a new call. Cleared
  // afterwards, that wake-up would be lost and its results could stay unseen.
  wakePending_ = false;
  // Restarted before the work, so the interval runs from the start of one pump to the start of the
  // next.
  sincePump_.restart();
  RunThenRefresh([this] { driver_->Pump(); });
}

// Refreshes the view on both paths and passes the exception on, so the error box appears over a
// view that is already up to date.
void TForm1::RunThenRefresh(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
    RefreshScanView();  // the driver is idle again when it throws; so is the view
    throw;
  }
  RefreshScanView();
}

void TForm1::RefreshScanView() {
  results_->FlushToView();
  if (driver_ != nullptr && driver_->State() == ScanState::Scanning) {
    const ScanProgress progress = driver_->Progress();
    // Multiplies before dividing, as integer division would otherwise give 0 until the end: 50 of
    // 200 walked is 50 * 1000 / 200 = 250. A total of 0 gives an empty bar instead of a division
    // by zero.
    const std::int64_t done =
        progress.total > 0 ? progress.walked * kProgressSteps / progress.total : 0;
    ProgressBar1->setValue(static_cast<int>(std::clamp<std::int64_t>(done, 0, kProgressSteps)));
  } else {
    // Any state other than scanning empties the bar, so a finished or aborted scan does not leave
    // it partly filled.
    ProgressBar1->setValue(0);
  }
}

}  // namespace vantrel::ui
