#include "ui/SaveFileDialog.h"

#include <QFileDialog>

namespace vantrel::ui {

std::optional<std::filesystem::path> QtSaveFileDialog::AskSavePath(
    QWidget* parent, const std::filesystem::path& initialFolder) {
  QFileDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("exportDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  // Each pattern is its own description; "*.*" also matches names without a dot.
  dialog.setNameFilters({QStringLiteral("*.txt (*.txt)"), QStringLiteral("*.* (*)")});
  dialog.setDirectory(QString::fromStdString(initialFolder.string()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

}  // namespace vantrel::ui
