// The tab strip with its page frame: a QTabBar as tall as the whole tab control, which draws the
// frame of the page area under its tabs and reports every mouse press once it has moved its
// selection to the pressed tab.
#pragma once

#include <QTabBar>

namespace vantrel::ui {

class TabStrip final : public QTabBar {
  Q_OBJECT

 public:
  explicit TabStrip(QWidget* parent = nullptr);

 signals:
  // A mouse press anywhere on the strip; `currentIndex` is the tab selected after the press.
  void pressed(int currentIndex);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};

}  // namespace vantrel::ui
