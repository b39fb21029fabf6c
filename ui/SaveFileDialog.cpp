/*
 * Asks the user where to save an export and returns the path; nothing is written here.
 * ExportStartFolder finds the folder to begin in, and AskSavePath runs a modal dialog that
 * ConfigureExportDialog has set up.
 */
#include "ui/SaveFileDialog.h"

#include <QFileDialog>
#include <QStandardPaths>

#include "settings/ProgramFiles.h"

namespace vantrel::ui {

void ConfigureExportDialog(QFileDialog& dialog, const std::filesystem::path& folder) {
  dialog.setObjectName(QStringLiteral("exportDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The option is a negative: false means the dialog asks before an existing file is chosen.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  // Added to a name typed without a suffix: "list" becomes "list.txt".
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  // Each label is the pattern a user knows; the patterns in brackets stay hidden, and "*.*" is
  // "*" so that it also matches names without a dot.
  dialog.setNameFilters({QStringLiteral("*.txt (*.txt)"), QStringLiteral("*.* (*)")});
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setDirectory(QString::fromStdString(folder.string()));
}

std::filesystem::path ExportStartFolder() {
  std::filesystem::path documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  std::error_code error;
  // With the error_code overload, a folder that is missing or can't be examined gives false
  // instead of throwing, and ChooseExportFolder then gets an empty path.
  if (!std::filesystem::is_directory(documents, error)) documents.clear();
  return ChooseExportFolder(ReadSettingsPlaceFacts(), documents);
}

std::optional<std::filesystem::path> QtSaveFileDialog::AskSavePath(QWidget* parent,
                                                                   const std::filesystem::path& initialFolder) {
  QFileDialog dialog(parent);
  ConfigureExportDialog(dialog, initialFolder);
  // An accepted dialog with no file counts as cancelled, so first() below has an element to
  // return.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

}  // namespace vantrel::ui
