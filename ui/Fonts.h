// The window's fonts. Widgets ask for the faces "ＭＳ Ｐゴシック" (proportional) and "ＭＳ ゴシック"
// (fixed pitch) by name; substitutions map both to installed Japanese Gothic faces, so that every
// text renders in Japanese glyphs.
#pragma once

#include <QFont>

namespace vantrel::ui {

inline constexpr char kProportionalGothic[] = "ＭＳ Ｐゴシック";
inline constexpr char kFixedGothic[] = "ＭＳ ゴシック";

// Maps the two face names to the IPA Gothic faces (fonts-ipafont-gothic) and other Japanese
// Gothic faces a Debian system may have. Idempotent.
void InstallJapaneseFontSubstitutes();

// A font by face name and character height in pixels.
QFont GothicFont(const char* family, int pixelHeight, bool bold = false, bool italic = false);

}  // namespace vantrel::ui
