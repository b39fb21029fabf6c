// The application object: its name, the Japanese font substitutes and Qt's own texts in Japanese.
// Errors never reach it: the window's handlers catch them (MainWindow::ReportErrors).
#pragma once

#include <QApplication>
#include <QTranslator>

namespace vantrel::ui {

class VantrelApplication final : public QApplication {
 public:
  VantrelApplication(int& argc, char** argv);

 private:
  QTranslator qtTexts_;  // Qt's own dialogs and buttons in Japanese, like the rest of the window
};

}  // namespace vantrel::ui
