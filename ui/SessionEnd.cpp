#include "ui/SessionEnd.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <stdexcept>

namespace vantrel::ui {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP};

// The one thing a signal handler may reach: the descriptor it bumps (-1: none installed).
std::atomic<int> signalledDescriptor{-1};

void OnEndSignal(int) { Notifier::NotifyDescriptor(signalledDescriptor.load()); }

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kEndSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace

SessionEnd::SessionEnd(std::function<void()> end, QObject* parent) : QObject(parent), end_(std::move(end)) {
  int none = -1;
  if (!signalledDescriptor.compare_exchange_strong(none, signalled_.Descriptor()))
    throw std::logic_error("a second SessionEnd while one is installed");
  readable_ = new QSocketNotifier(static_cast<qintptr>(signalled_.Descriptor()), QSocketNotifier::Read, this);
  connect(readable_, &QSocketNotifier::activated, this, &SessionEnd::OnSignalled);
  SetHandler(OnEndSignal);
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(application, &QGuiApplication::commitDataRequest, this, &SessionEnd::End);
}

SessionEnd::~SessionEnd() {
  SetHandler(SIG_DFL);
  signalledDescriptor.store(-1);
}

void SessionEnd::End() { end_(); }

void SessionEnd::OnSignalled() {
  if (signalled_.Drain()) End();
}

}  // namespace vantrel::ui
