// The application object: an error thrown by any event handler is caught here, shown in the
// application's error box, and the event loop goes on. No exception ever reaches Qt.
#pragma once

#include <QApplication>
#include <QTranslator>

#include "ui/MessageBoxes.h"

namespace vantrel::ui {

class VantrelApplication final : public QApplication {
 public:
  VantrelApplication(int& argc, char** argv);
  // Where the error box goes; null (the default) means real message boxes. Not owned.
  void SetMessageBoxes(MessageBoxes* boxes);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QTranslator qtTexts_;  // Qt's own dialogs and buttons in Japanese, like the rest of the window
  QtMessageBoxes realBoxes_;
  MessageBoxes* boxes_ = &realBoxes_;
};

}  // namespace vantrel::ui
