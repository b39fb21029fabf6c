/*
 * Registers ordered fallback faces for the two Gothic names, which the application's constructor
 * does before a widget can exist, and builds fonts that reach those faces by name.
 */
#include "ui/Fonts.h"

#include <QStringList>

namespace vantrel::ui {

void InstallJapaneseFontSubstitutes() {
  const auto add = [](const char* family, const QStringList& substitutes) {
    const QString name = QString::fromUtf8(family);
    // A name that already has substitutes keeps them unchanged, even when they are other faces
    // than these.
    if (QFont::substitutes(name).isEmpty()) QFont::insertSubstitutions(name, substitutes);
  };
  // Proportional face first for the proportional name, fixed-pitch first for the fixed one.
  add(kProportionalGothic, {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic"});
  add(kFixedGothic, {"IPAGothic", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic", "IPAPGothic"});
}

QFont GothicFont(const char* family, int pixelHeight, bool bold, bool italic) {
  QFont font(QString::fromUtf8(family));
  // Pixels rather than points, so that text keeps its proportion to the pixel rectangles in
  // kLayout whatever the screen's DPI.
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

}  // namespace vantrel::ui
