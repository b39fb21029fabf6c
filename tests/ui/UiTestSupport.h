// Shared pieces of the window tests: recording boxes and dialog, typing into the focused widget,
// and a main() that runs one Qt Test class under the program's own application object.
#pragma once

#include <QApplication>
#include <QTest>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/MessageBoxes.h"
#include "ui/SaveFileDialog.h"

namespace vantrel::testing {

// Records every box instead of showing it.
class RecordingBoxes final : public ui::MessageBoxes {
 public:
  enum class Kind { Error, Exception, Message };
  struct Box {
    Kind kind;
    std::string text;
  };
  void ShowError(const std::string& text) override { shown.push_back({Kind::Error, text}); }
  void ShowException(const std::string& text) override { shown.push_back({Kind::Exception, text}); }
  void ShowMessage(const std::string& text) override { shown.push_back({Kind::Message, text}); }
  std::vector<Box> shown;
};

// Answers the save dialog with a prepared path (nullopt: cancel) and remembers what it was asked.
class AnsweringDialog final : public ui::SaveFileDialog {
 public:
  std::optional<std::filesystem::path> AskSavePath(QWidget* parent,
                                                   const std::filesystem::path& initialFolder) override {
    ++asked;
    askedParent = parent;
    askedFolder = initialFolder;
    if (failure) std::rethrow_exception(failure);
    return answer;
  }
  std::optional<std::filesystem::path> answer;
  std::exception_ptr failure;  // thrown instead of an answer when set
  int asked = 0;
  QWidget* askedParent = nullptr;
  std::filesystem::path askedFolder;
};

// Types `keys` one key at a time into whichever widget has the focus, as a user would;
// '\b' is Backspace.
inline void TypeKeys(const char* keys) {
  for (const char* key = keys; *key != '\0'; ++key) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target != nullptr, "no widget has the focus");
    if (*key == '\b') {
      QTest::keyClick(target, Qt::Key_Backspace);
    } else {
      QTest::keyClick(target, *key);
    }
  }
}

inline void ShowAndActivate(QWidget& window) {
  window.show();
  QApplication::setActiveWindow(&window);
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

}  // namespace vantrel::testing

// Runs one test class with the program's application object (its error box included).
#define VANTREL_UI_TEST_MAIN(TestClass)                      \
  int main(int argc, char** argv) {                          \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {    \
      qputenv("QT_QPA_PLATFORM", "offscreen");               \
    }                                                        \
    vantrel::ui::VantrelApplication application(argc, argv); \
    TestClass test;                                          \
    return QTest::qExec(&test, argc, argv);                  \
  }
