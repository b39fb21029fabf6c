#include "ui/Application.h"

#include <QLibraryInfo>

#include "ui/Fonts.h"
#include "ui/MessageBoxes.h"

namespace vantrel::ui {

VantrelApplication::VantrelApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Only the name: a display name would be appended to every window and box caption.
  setApplicationName(QString::fromUtf8(kApplicationTitle));
  InstallJapaneseFontSubstitutes();
  // Missing translations (qt6-translations-l10n not installed) leave Qt's texts in English.
  if (qtTexts_.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(&qtTexts_);
  }
}

}  // namespace vantrel::ui
