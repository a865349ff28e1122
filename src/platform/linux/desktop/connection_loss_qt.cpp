#include "platform/linux/desktop/connection_loss_qt.h"

#include <QString>
#include <QtGlobal>

#include "common/failure_description.h"
#include "platform/linux/system/fatal_failure.h"

namespace tarvik::platform::qt {
namespace {

// How the xcb plugin announces a broken connection, in both of its places (the event reader and its Xlib
// I/O error handler); the exit follows right after.
constexpr char BROKEN_CONNECTION_MESSAGE[] = "The X11 connection broke";

// Qt's message handler is one function pointer for the whole process, so the handler before ours has to be
// kept where the plain function below can reach it.
QtMessageHandler& previous_handler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String(BROKEN_CONNECTION_MESSAGE))) {
        report_fatal_failure({X_CONNECTION_LOST, message.toStdString()});
    }
    if (const QtMessageHandler previous = previous_handler(); previous != nullptr) {
        previous(type, context, message);
    }
}

}  // namespace

void end_process_when_qt_display_breaks() {
    if (previous_handler() != nullptr) return;
    previous_handler() = qInstallMessageHandler(on_qt_message);
}

}  // namespace tarvik::platform::qt
