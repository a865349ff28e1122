#include "platform/linux/linux_ui_loop.h"

#include <QApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <utility>

namespace tarvik::platform {

LinuxUiLoop::LinuxUiLoop() : application_(std::make_unique<QApplication>(argc_, argv_)) {
    QApplication::setApplicationName(QStringLiteral("Tarvik"));
    // The program ends only when asked to. Without this, closing a message box while the main window is
    // hidden in the tray would end the loop, since it was the last visible window.
    QApplication::setQuitOnLastWindowClosed(false);
    context_ = std::make_unique<QObject>();
}

LinuxUiLoop::~LinuxUiLoop() {
    context_.reset();
    application_.reset();
}

void LinuxUiLoop::post(std::function<void()> action) {
    QMetaObject::invokeMethod(context_.get(), std::move(action), Qt::QueuedConnection);
}

void LinuxUiLoop::start_timer(std::chrono::milliseconds delay, std::function<void()> action) {
    // A coarse timer, Qt's default for longer delays, may fire up to 5 % early; the delay is a minimum.
    QTimer::singleShot(delay, Qt::PreciseTimer, context_.get(), std::move(action));
}

void LinuxUiLoop::run() {
    QApplication::exec();
}

void LinuxUiLoop::stop() {
    // exit() rather than quit(): quit() first asks every window to close, and a window that hides itself
    // instead of closing would turn the request down.
    QApplication::exit(0);
}

}  // namespace tarvik::platform
