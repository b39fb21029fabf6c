// The main window: four pages behind a tab strip (results, ranges, version, about), the handlers
// that tie the address ranges, the scan, the export and the settings file together.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "net/Prober.h"
#include "scan/ScanDriver.h"
#include "ui/MessageBoxes.h"
#include "ui/SaveFileDialog.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStyleOptionViewItem;
class QTableView;
class QTimer;

namespace vantrel {
class ErrorBox;
}

namespace vantrel::ui {

class AddressEntryField;
class RangeCheckList;
class ResultsModel;
class TabStrip;

// Everything the window reaches outside itself; tests put fakes and temporary folders here.
struct FormSeams {
  MessageBoxes& boxes;
  SaveFileDialog& saveDialog;
  std::unique_ptr<Prober> prober;
  std::unique_ptr<NameResolver> resolver;  // null: rows get no names
  std::function<bool()> winsockReady;
  std::function<std::string()> localAddress;
  std::function<std::filesystem::path()> settingsPath;      // the range list's file
  std::function<std::filesystem::path()> executableFolder;  // readme.txt, export folder
  int lookupThreads = 16;
};

class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(FormSeams seams, QWidget* parent = nullptr);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // False when the start-up check failed: the window must not be shown, and it never touches
  // the settings file.
  bool Ready() const { return driver_ != nullptr; }
  const ScanDriver& Scan() const { return *driver_; }
  ResultsModel& Results() const { return *results_; }

  // Handlers, named after their component and event.
  void FormCreate();
  void FormShow();
  void FormClose();
  void TabControl1MouseDown();
  void Button1Click();  // テキスト出力
  void Button2Click();  // 表示
  void Button3Click();  // 中止
  void Button4Click();  // 終了
  void Button6Click();  // 追加
  void Button7Click();  // 削除
  void Button8Click();  // 上へ
  void Button9Click();  // 下へ
  void StringGrid1DrawCell(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index);

  // Components (owned by their Qt parents).
  TabStrip* TabControl1 = nullptr;
  QWidget* Panel1 = nullptr;  // results page
  QProgressBar* ProgressBar1 = nullptr;
  QTableView* StringGrid1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QWidget* Panel2 = nullptr;  // range page
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QFrame* IPAddress1 = nullptr;
  QFrame* IPAddress2 = nullptr;
  QLabel* Label8 = nullptr;
  QPushButton* Button6 = nullptr;
  QPushButton* Button7 = nullptr;
  QPushButton* Button8 = nullptr;
  QPushButton* Button9 = nullptr;
  RangeCheckList* CheckListBox1 = nullptr;
  QWidget* Panel3 = nullptr;  // version page
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QFrame* Shape1 = nullptr;
  QWidget* Panel4 = nullptr;  // about page
  QPlainTextEdit* Memo1 = nullptr;
  SaveFileDialog* SaveDialog1 = nullptr;

  // The start and end address entry fields over IPAddress1 and IPAddress2.
  AddressEntryField* FAddrWnd1 = nullptr;
  AddressEntryField* FAddrWnd2 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateComponents();
  void CreateResultsPage();
  void CreateRangePage();
  void CreateVersionPage();
  void CreateAboutPage();
  void CreateAddressFields();
  void ConnectHandlers();
  void BringPageToFront(int page);
  void FillAboutPage();
  // Runs a handler; whatever it throws goes to the application's error box.
  void RunHandler(const std::function<void()>& handler);
  void OnScanWake();  // any thread
  void SchedulePump();
  void PumpScan();
  // Runs a step of the scan, then brings the grid, the progress bar and the commands up to date.
  void RunThenRefresh(const std::function<void()>& step);
  void RefreshScanView();

  FormSeams seams_;
  ResultsModel* results_ = nullptr;
  std::unique_ptr<ScanCommands> commands_;
  std::unique_ptr<ErrorBox> refusals_;
  QTimer* pumpTimer_ = nullptr;
  QElapsedTimer sincePump_;
  std::atomic<bool> wakePending_{false};
  bool shown_ = false;
  std::unique_ptr<ScanDriver> driver_;  // last: its threads stop before the rest goes
};

}  // namespace vantrel::ui
