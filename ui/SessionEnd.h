// The end of the user's session reaches the window as 終了 would: SIGTERM (logout, shutdown,
// `kill`), SIGHUP (the terminal or the session went away) and the session manager's request to
// save before logout all run `end` on the window's thread, which closes the window and so stores
// the range list.
#pragma once

#include <QObject>
#include <functional>

#include "io/Notifier.h"
#include "io/SignalWake.h"

class QSessionManager;
class QSocketNotifier;

namespace vantrel::ui {

class SessionEnd final : public QObject {
  Q_OBJECT

 public:
  // Installs the signal handlers (SignalWake: only one may exist at a time). The destructor puts
  // the previous handling back.
  explicit SessionEnd(std::function<void()> end, QObject* parent = nullptr);
  ~SessionEnd() override;
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

 public slots:
  // What a signal and the session manager's save request lead to.
  void End();

 private:
  void OnSignalled();

  Notifier signalled_;
  SignalWake signals_;
  QSocketNotifier* readable_ = nullptr;
  std::function<void()> end_;
};

}  // namespace vantrel::ui
