// The tab strip with its page frame: a QTabBar as tall as the whole tab control, which draws the
// frame of the page area under its tabs and reports every mouse press after it has moved its
// selection to the pressed tab.
#pragma once

#include <QTabBar>
#include <functional>

namespace vantrel::ui {

class TabStrip final : public QTabBar {
 public:
  explicit TabStrip(QWidget* parent = nullptr);
  std::function<void()> onMousePress;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};

}  // namespace vantrel::ui
