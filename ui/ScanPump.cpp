#include "ui/ScanPump.h"

#include <QSocketNotifier>

namespace vantrel::ui {

ScanPump::ScanPump(std::function<void()> pump, QObject* parent)
    : QObject(parent), notifier_(std::make_shared<const Notifier>()), pump_(std::move(pump)) {
  readable_ = new QSocketNotifier(notifier_->Descriptor(), QSocketNotifier::Read, this);
  connect(readable_, &QSocketNotifier::activated, this, &ScanPump::OnReadable);
}

std::function<void()> ScanPump::Waker() const {
  return [notifier = notifier_] { notifier->Notify(); };
}

void ScanPump::OnReadable() {
  // Taken before the pump, so that a wake-up during it brings another pump.
  notifier_->Drain();
  pump_();
}

}  // namespace vantrel::ui
