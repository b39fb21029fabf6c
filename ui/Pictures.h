// The program's own icon and picture, drawn from one SVG.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vantrel::ui {

QIcon ProgramIcon();
// The picture at `size` logical pixels for a screen with the given device pixel ratio.
QPixmap ProgramPicture(QSize size, qreal devicePixelRatio);

}  // namespace vantrel::ui
