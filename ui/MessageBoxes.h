// The modal boxes of the window, behind one interface so that tests can record them instead of
// waiting on a dialog.
#pragma once

#include <exception>
#include <string>

class QWidget;

namespace vantrel::ui {

inline constexpr char kApplicationTitle[] = "Vantrel";
inline constexpr char kErrorCaption[] = "エラー";

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Caption "エラー", error icon, OK: refusals of Add and the start-up check.
  virtual void ShowError(const std::string& text) = 0;
  // Caption "Vantrel", error icon, OK: an error that escaped a handler.
  virtual void ShowException(const std::string& text) = 0;
  // Caption "Vantrel", no icon, OK.
  virtual void ShowMessage(const std::string& text) = 0;
};

// Real modal QMessageBoxes over the active window.
class QtMessageBoxes final : public MessageBoxes {
 public:
  void ShowError(const std::string& text) override;
  void ShowException(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
};

// The application's error box: every error that escapes a handler ends here, shown with a
// Japanese text; a missing ICMP socket's own message goes into a plain box.
// Shows `error` as the application's error box shows it; `note`, when given, is one more line
// under the text.
void ShowApplicationError(MessageBoxes& boxes, std::exception_ptr error, const std::string& note = {});

}  // namespace vantrel::ui
