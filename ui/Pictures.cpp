#include "ui/Pictures.h"

#include <QPainter>
#include <QSvgRenderer>

// The pictures are compiled into this static library; the call keeps them from being dropped.
static void InitPictureResources() { Q_INIT_RESOURCE(resources); }

namespace vantrel::ui {
namespace {

const QString kPictureResource = QStringLiteral(":/vantrel/vantrel.svg");

}  // namespace

QPixmap ProgramPicture(QSize size, qreal devicePixelRatio) {
  InitPictureResources();
  QSvgRenderer renderer(kPictureResource);
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 128}) icon.addPixmap(ProgramPicture(QSize(side, side), 1.0));
  return icon;
}

}  // namespace vantrel::ui
