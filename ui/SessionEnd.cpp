/*
 * Funnels two sources into End: SIGTERM and SIGHUP arrive through a descriptor that the event loop
 * watches, so the callback runs outside the signal handler, while the session manager's request
 * comes as a Qt signal.
 */
#include "ui/SessionEnd.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>

namespace vantrel::ui {

SessionEnd::SessionEnd(std::function<void()> end, QObject* parent)
    : QObject(parent), signals_({SIGTERM, SIGHUP}, signalled_), end_(std::move(end)) {
  readable_ = new QSocketNotifier(static_cast<qintptr>(signalled_.Descriptor()), QSocketNotifier::Read, this);
  connect(readable_, &QSocketNotifier::activated, this, &SessionEnd::OnSignalled);
  // Under a plain QCoreApplication the cast gives null, and only the two signals are connected.
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(application, &QGuiApplication::commitDataRequest, this, &SessionEnd::End);
}

SessionEnd::~SessionEnd() = default;

void SessionEnd::End() { end_(); }

void SessionEnd::OnSignalled() {
  if (signalled_.Drain()) End();
}

}  // namespace vantrel::ui
