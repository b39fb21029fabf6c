// Brings the scan's wake-ups into the Qt event loop: the scan notifies from any thread, and the
// event loop, seeing the notifier's descriptor readable, calls `pump` on the window's thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "io/Notifier.h"

class QSocketNotifier;

namespace vantrel::ui {

class ScanPump final : public QObject {
  Q_OBJECT

 public:
  // `pump` runs on this object's thread, once for any number of wake-ups since the last run.
  explicit ScanPump(std::function<void()> pump, QObject* parent = nullptr);

  // For ScanSeams::wake: any thread, never blocks. Holds the notifier, so a late call finds it.
  std::function<void()> Waker() const;

 private slots:
  void OnReadable();

 private:
  std::shared_ptr<const Notifier> notifier_;
  QSocketNotifier* readable_ = nullptr;
  std::function<void()> pump_;
};

}  // namespace vantrel::ui
