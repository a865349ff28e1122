// Xlib's macros (Status, Bool, None, ...) break Qt's headers: this file includes no Qt header.
#include "platform/linux/keys/keyboard_state_x11.h"

#include <X11/Xlib.h>

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/desktop/connection_loss_x11.h"
#include "platform/linux/keys/x11_key_symbols.h"

namespace tarvik::platform {

struct X11KeyboardState::Connection {
    explicit Connection(Display* opened) : display(opened) {}
    ~Connection() { XCloseDisplay(display); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display;
    // Each physical key's key code on the current layout, 0 for a key the layout lacks; refreshed when the
    // layout changes.
    std::vector<KeyCode> key_codes;
};

namespace {

std::vector<KeyCode> layout_key_codes(Display* display) {
    std::vector<KeyCode> codes(PHYSICAL_KEY_COUNT, 0);
    for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
        for (const unsigned long symbol : x11_key_symbols(static_cast<PhysicalKey>(index))) {
            if (const KeyCode code = XKeysymToKeycode(display, symbol); code != 0) {
                codes[index] = code;
                break;
            }
        }
    }
    return codes;
}

// Xlib answers keysym lookups from its copy of the keymap; it refreshes that copy only when told to, on the
// MappingNotify that every client gets when the layout changes. True when the layout changed. Looks only at
// the events Xlib has already read (reading a reply reads every event before it), so it costs no system
// call: asking the server for more each cycle would double the cost of an idle cycle.
bool follow_keymap_changes(Display* display) {
    bool changed = false;
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            changed = true;
        }
    }
    return changed;
}

}  // namespace

X11KeyboardState::X11KeyboardState(std::string display_name) : display_name_(std::move(display_name)) {}

X11KeyboardState::~X11KeyboardState() = default;

KeySnapshot X11KeyboardState::read(const KeySet& keys) {
    if (!connection_) {
        Display* display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
        if (display == nullptr) {
            throw std::runtime_error("cannot open the X display to read the keyboard");
        }
        connection_ = std::make_unique<Connection>(display);
        end_process_when_x_connection_breaks();
        connection_->key_codes = layout_key_codes(display);
    }
    Display* display = connection_->display;
    std::array<char, 32> held{};
    XQueryKeymap(display, held.data());
    // A layout change that came in before this answer takes effect for it: the held key codes are read with
    // the key codes of the new layout.
    if (follow_keymap_changes(display)) {
        connection_->key_codes = layout_key_codes(display);
    }
    KeySnapshot snapshot;
    for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
        const KeyCode code = connection_->key_codes[index];
        if (!keys.test(index) || code == 0) {
            continue;
        }
        snapshot.present.set(index);
        snapshot.held.set(index, (static_cast<unsigned char>(held[code / 8]) & (1U << (code % 8))) != 0);
    }
    return snapshot;
}

}  // namespace tarvik::platform
