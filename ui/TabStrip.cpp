/*
 * Draws a tab bar that fills the whole tab control, with the page frame below the tabs, and
 * signals presses after the selection has moved. The constructor turns off the bar's own base line
 * because paintEvent draws the full frame instead.
 */
#include "ui/TabStrip.h"

#include <QMouseEvent>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>

namespace vantrel::ui {

TabStrip::TabStrip(QWidget* parent) : QTabBar(parent) {
  setDrawBase(false);
  setExpanding(false);
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideNone);
}

void TabStrip::mousePressEvent(QMouseEvent* event) {
  QTabBar::mousePressEvent(event);
  emit pressed(currentIndex());
}

void TabStrip::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before QTabBar::paintEvent opens its own on the same
    // widget; the tabs are then drawn over the frame.
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int tabsBottom = count() > 0 ? tabRect(0).bottom() : 0;
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    // bottom() is the last pixel row inside the tab, hence the + 1: with bottom 19 and overlap 2
    // the frame starts at 18, tucked under the tabs.
    frame.rect = rect().adjusted(0, tabsBottom + 1 - overlap, 0, 0);
    frame.shape = shape();
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    if (count() > 0) frame.selectedTabRect = tabRect(currentIndex());
    frame.tabBarRect = count() > 0 ? tabRect(0).united(tabRect(count() - 1)) : QRect();
    frame.tabBarSize = frame.tabBarRect.size();
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
  }
  QTabBar::paintEvent(event);
}

// The hint follows the current size, so the strip asks for no size other than the one it was
// given.
QSize TabStrip::sizeHint() const { return size(); }
QSize TabStrip::minimumSizeHint() const { return {0, 0}; }

}  // namespace vantrel::ui
