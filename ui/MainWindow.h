// The main window: four pages behind a tab strip (results, ranges, version, about), the range
// list it owns, and the handlers that tie the range list, the scan, the export and the settings
// file together.
#pragma once

#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/Ipv4Address.h"
#include "net/seams/NameResolver.h"
#include "net/seams/Prober.h"
#include "ranges/RangeList.h"
#include "scan/ScanDriver.h"
#include "scan/ScanEvents.h"
#include "ui/MessageBoxes.h"
#include "ui/RangeListModel.h"
#include "ui/SaveFileDialog.h"

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace vantrel::ui {

class AddressEntryField;
class RangeListView;
class ResultsModel;
class ScanPump;
class TabStrip;

// Everything the window reaches outside itself; tests put fakes and temporary folders here.
struct MainWindowSeams {
  MessageBoxes& boxes;
  SaveFileDialog& saveDialog;
  std::unique_ptr<Prober> prober;
  std::unique_ptr<NameResolver> resolver;  // null: rows get no names
  // The start-up check of the network functions. False: the window says so and is never shown.
  bool networkReady = false;
  std::function<Ipv4Address()> localAddress;            // the range offered for an empty list
  std::function<std::filesystem::path()> settingsPath;  // the range list's file
  std::function<std::filesystem::path()> exportFolder;  // where the export dialog opens
  std::function<std::filesystem::path()> aboutFile;     // readme.txt for the about page
};

// The window drives the scan and hears its events: the state goes to the four commands of the
// results page and the caption, progress to the bar above the grid. The rows go from the scan
// straight to the grid's model.
class MainWindow final : public QWidget, private ScanEvents {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowSeams seams, QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // False when the start-up check failed: the window must not be shown, and it never touches
  // the settings file.
  bool Ready() const { return seams_.networkReady; }
  // The range list: shown and edited on the range page, read by the scan, kept in the settings file.
  RangeList& Ranges() { return ranges_; }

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
  // The tabs' captions, which also name the pages for a screen reader.
  static constexpr std::array<const char*, kPageCount> kPageTitles = {"接続一覧", "範囲指定", "バージョン情報",
                                                                      "このソフトについて"};

  void CreatePages();
  void CreateResultsPage();
  void CreateRangePage();
  void CreateVersionPage();
  void CreateAboutPage();
  void ConnectHandlers();
  // First show: the stored range list, the about page, the results page in front.
  void LoadOnFirstShow();
  // Every close: a running scan stops, the range list is stored.
  void SaveOnClose();
  void FillAboutPage();
  // The window's one error boundary: every handler runs through it. Whatever `handler` throws goes
  // to the application's error box, with the line `note` gives (called only then) under it.
  void ReportErrors(const std::function<void()>& handler, const std::function<std::string()>& note = {});
  void ShowProgress(const ScanProgress& progress);

  // ScanEvents
  void StateChanged(ScanState state) override;
  void ProgressChanged(const ScanProgress& progress) override;

  MainWindowSeams seams_;
  RangeList ranges_;  // before its model, which watches it until it goes, and before the scan
  RangeListModel rangesModel_{ranges_};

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
  RangeListView* rangeList_ = nullptr;
  QPlainTextEdit* aboutText_ = nullptr;

  ResultsModel* results_ = nullptr;
  ScanPump* scanPump_ = nullptr;  // calls PumpScan when the scan has work for this thread
  bool shown_ = false;
  // The settings file could not be read whole: the save on close keeps it as Kestrami.dat.bak.
  bool keepSettingsBackup_ = false;
  std::unique_ptr<ScanDriver> driver_;  // last: its threads stop before the rest goes
};

}  // namespace vantrel::ui
