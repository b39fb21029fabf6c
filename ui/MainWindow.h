// The main window: four pages behind a tab strip (results, ranges, version, about), and the
// handlers that tie the range list, the scan, the export and the settings file together.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "net/Prober.h"
#include "scan/ScanDriver.h"
#include "ui/MessageBoxes.h"
#include "ui/SaveFileDialog.h"

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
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
struct MainWindowSeams {
  MessageBoxes& boxes;
  SaveFileDialog& saveDialog;
  std::unique_ptr<Prober> prober;
  std::unique_ptr<NameResolver> resolver;  // null: rows get no names
  // The start-up check of the network functions. False: the window says so and is never shown.
  bool networkReady = false;
  std::function<std::string()> localAddress;                // dotted text, for an empty list
  std::function<std::filesystem::path()> settingsPath;      // the range list's file
  std::function<std::filesystem::path()> executableFolder;  // readme.txt, export folder
  int lookupThreads = 16;
};

class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowSeams seams, QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // False when the start-up check failed: the window must not be shown, and it never touches
  // the settings file.
  bool Ready() const { return driver_ != nullptr; }
  // The scan behind the results page, for tests and benchmarks to watch. Only when Ready().
  const ScanDriver& Scan() const { return *driver_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void OnExportClicked();
  void OnScanClicked();
  void OnAbortClicked();
  void OnAddClicked();
  void OnDeleteClicked();
  void OnUpClicked();
  void OnDownClicked();
  void OnTabPressed(int tab);
  void ShowPage(int page);
  void PumpScan();

 private:
  enum Page { kResultsPage, kRangePage, kVersionPage, kAboutPage, kPageCount };

  void CreatePages();
  void CreateResultsPage();
  void CreateRangePage();
  void CreateVersionPage();
  void CreateAboutPage();
  void ConnectHandlers();
  // First show: the table's header, the stored range list, the about page, the results page.
  void LoadOnFirstShow();
  // Every close: a running scan stops, the range list is stored.
  void SaveOnClose();
  void FillAboutPage();
  // Runs a handler; whatever it throws goes to the application's error box.
  void ReportErrors(const std::function<void()>& handler);
  void OnScanWake();  // any thread
  void SchedulePump();
  // Runs a step of the scan, then brings the grid, the progress bar and the commands up to date.
  void RunThenRefresh(const std::function<void()>& step);
  void RefreshScanView();

  MainWindowSeams seams_;

  TabStrip* tabStrip_ = nullptr;
  std::array<QWidget*, kPageCount> pages_{};
  QProgressBar* progressBar_ = nullptr;
  QTableView* resultsView_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QPushButton* scanButton_ = nullptr;
  QPushButton* abortButton_ = nullptr;
  QPushButton* exitButton_ = nullptr;
  AddressEntryField* startAddress_ = nullptr;
  AddressEntryField* endAddress_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* upButton_ = nullptr;
  QPushButton* downButton_ = nullptr;
  RangeCheckList* rangeList_ = nullptr;
  QPlainTextEdit* aboutText_ = nullptr;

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
