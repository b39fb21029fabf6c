// The window's fonts. The design names the Windows Japanese Gothic faces; on Linux they map to an
// installed Japanese Gothic font so that every text renders as Japanese.
#pragma once

#include <QFont>

namespace vantrel::ui {

inline constexpr char kProportionalGothic[] = "ＭＳ Ｐゴシック";
inline constexpr char kFixedGothic[] = "ＭＳ ゴシック";

// Maps the two Windows face names to the IPA Gothic faces (fonts-ipafont-gothic) and other
// Japanese Gothic faces a Debian system may have. Idempotent.
void InstallJapaneseFontSubstitutes();

// A font by face name and character height in pixels.
QFont GothicFont(const char* family, int pixelHeight, bool bold = false, bool italic = false);

}  // namespace vantrel::ui
