// The export's save dialog, behind an interface so that tests can answer it.
#pragma once

#include <filesystem>
#include <optional>

class QFileDialog;
class QWidget;

namespace vantrel::ui {

class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  // The file the user chose, or nullopt when the dialog was cancelled.
  virtual std::optional<std::filesystem::path> AskSavePath(QWidget* parent,
                                                           const std::filesystem::path& initialFolder) = 0;
};

// Sets up `dialog` for the export: save mode, default suffix "txt", filters labelled "*.txt" and
// "*.*" (the second matching every name, also one without a dot), asks before overwriting, opens
// in `folder`.
void ConfigureExportDialog(QFileDialog& dialog, const std::filesystem::path& folder);

// Where the export dialog opens in this process (ChooseExportFolder, with the user's documents
// folder as the desktop names it).
std::filesystem::path ExportStartFolder();

// QFileDialog as ConfigureExportDialog sets it up.
class QtSaveFileDialog final : public SaveFileDialog {
 public:
  std::optional<std::filesystem::path> AskSavePath(QWidget* parent,
                                                   const std::filesystem::path& initialFolder) override;
};

}  // namespace vantrel::ui
