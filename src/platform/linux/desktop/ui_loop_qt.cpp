#include "platform/linux/desktop/ui_loop_qt.h"

#include <QApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <utility>

#include "platform/linux/desktop/connection_loss_qt.h"
#include "platform/linux/desktop/connection_loss_x11.h"

namespace tarvik::platform {

LinuxUiLoop::LinuxUiLoop() {
    // From the first connection on, losing the X server ends the process the same way whichever connection
    // notices first: Qt's (watched through its warning) or an Xlib one (Qt's own Xlib handler, installed
    // while the application is made, is replaced afterwards).
    qt::end_process_when_qt_display_breaks();
    // The windows are X11 windows, also in a Wayland session (through XWayland), unless the user chose
    // another platform: a native Wayland window cannot place itself, and the on-screen display must stand
    // at the bottom centre of the screen without taking the focus. Qt would pick Wayland there by itself.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    application_ = std::make_unique<QApplication>(argc_, argv_);
    end_process_when_x_connection_breaks();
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
