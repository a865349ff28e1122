#include "platform/linux/keys/dialog_key_forwarding_qt.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <stdexcept>

#include "platform/linux/keys/dialog_key_events.h"
#include "platform/linux/keys/native_key_codes.h"

namespace tarvik::platform::qt {
namespace {

// Watches the window's QWindow rather than its widgets: a key event reaches the QWindow once, before it goes
// on to whichever widget has the focus, and from there up to the parents that do not take it.
class KeyForwarder final : public QObject {
  public:
    KeyForwarder(QWidget& window, DialogKeyEvents& key_events) : QObject(&window), key_events_(key_events) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            const auto* key_event = static_cast<const QKeyEvent*>(event);
            // A held key's repeats, a press or a release-and-press pair, are marked: the key never went up.
            if (!key_event->isAutoRepeat()) {
                if (const auto key = physical_key_from_native(key_event->nativeScanCode(),
                                                              key_event->nativeVirtualKey())) {
                    key_events_.deliver(*key, type == QEvent::KeyPress);
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    DialogKeyEvents& key_events_;
};

}  // namespace

void forward_key_events(QWidget& window, DialogKeyEvents& key_events) {
    QWindow* native = window.windowHandle();
    if (native == nullptr) {
        throw std::logic_error("key events forwarded from a window that is not shown");
    }
    native->installEventFilter(new KeyForwarder(window, key_events));
}

}  // namespace tarvik::platform::qt
