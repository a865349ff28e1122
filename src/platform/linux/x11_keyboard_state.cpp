// Xlib's macros (Status, Bool, None, ...) break Qt's headers: this file includes no Qt header.
#include "platform/linux/x11_keyboard_state.h"

#include <X11/Xlib.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/linux/x11_key_symbols.h"

namespace tarvik::platform {

struct X11KeyboardState::Connection {
    explicit Connection(Display* opened) : display(opened) {}
    ~Connection() { XCloseDisplay(display); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display;
};

namespace {

// Xlib answers keysym lookups from its copy of the keymap; it refreshes that copy only when told to, on the
// MappingNotify that every client gets when the layout changes.
void follow_keymap_changes(Display* display) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
    }
}

KeyCode key_code(Display* display, PhysicalKey key) {
    for (const unsigned long symbol : x11_key_symbols(key)) {
        if (const KeyCode code = XKeysymToKeycode(display, symbol); code != 0) {
            return code;
        }
    }
    throw std::runtime_error("the key \"" + std::string(key_name(key)) + "\" is not on this keyboard layout");
}

}  // namespace

X11KeyboardState::X11KeyboardState(std::string display_name) : display_name_(std::move(display_name)) {}

X11KeyboardState::~X11KeyboardState() = default;

bool X11KeyboardState::all_held(const std::vector<KeyAlternatives>& chord) {
    if (!connection_) {
        Display* display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
        if (display == nullptr) {
            throw std::runtime_error("cannot open the X display to read the keyboard");
        }
        connection_ = std::make_unique<Connection>(display);
    }
    Display* display = connection_->display;
    follow_keymap_changes(display);

    // Every key is resolved before the answer, so that a key missing from the layout always fails the test,
    // not only when the keys before it happen to be held.
    std::vector<std::vector<KeyCode>> codes;
    codes.reserve(chord.size());
    for (const auto& alternatives : chord) {
        auto& element = codes.emplace_back();
        for (const PhysicalKey key : alternatives) {
            element.push_back(key_code(display, key));
        }
    }

    std::array<char, 32> held{};
    XQueryKeymap(display, held.data());
    const auto is_held = [&held](KeyCode code) {
        return (static_cast<unsigned char>(held[code / 8]) & (1U << (code % 8))) != 0;
    };
    for (const auto& element : codes) {
        bool any = false;
        for (const KeyCode code : element) {
            any = any || is_held(code);
        }
        if (!any) {
            return false;
        }
    }
    return true;
}

}  // namespace tarvik::platform
