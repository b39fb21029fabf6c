// The export's save dialog, behind an interface so that tests can answer it.
#pragma once

#include <filesystem>
#include <optional>

class QWidget;

namespace vantrel::ui {

class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  // The file the user chose, or nullopt when the dialog was cancelled.
  virtual std::optional<std::filesystem::path> AskSavePath(
      QWidget* parent, const std::filesystem::path& initialFolder) = 0;
};

// QFileDialog: default suffix "txt", filters "*.txt" and "*.*", asks before overwriting.
class QtSaveFileDialog final : public SaveFileDialog {
 public:
  std::optional<std::filesystem::path> AskSavePath(
      QWidget* parent, const std::filesystem::path& initialFolder) override;
};

}  // namespace vantrel::ui
