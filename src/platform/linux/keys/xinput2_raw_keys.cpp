// Xlib's macros (Status, Bool, None, ...) break Qt's headers: this file includes no Qt header.
#include "platform/linux/keys/xinput2_raw_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include "platform/linux/desktop/connection_loss_x11.h"
#include "platform/linux/keys/x11_key_symbols.h"

namespace tarvik::platform {

struct XInput2RawKeys::Connection {
    explicit Connection(Display* opened) : display(opened) {}
    ~Connection() { XCloseDisplay(display); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display;
    int xi_opcode = 0;
};

namespace {

// The X buttons behind MOUSE_BUTTON_CODES, in the same order, and their keys.
constexpr int MOUSE_BUTTON_NUMBERS[] = {2, 8, 9};
constexpr PhysicalKey MOUSE_BUTTON_KEYS[] = {PhysicalKey::MouseMiddle, PhysicalKey::MouseBack,
                                             PhysicalKey::MouseForward};
static_assert(std::size(MOUSE_BUTTON_NUMBERS) == std::size(XInput2RawKeys::MOUSE_BUTTON_CODES));

std::optional<int> code_of_button(int button) {
    for (std::size_t index = 0; index < std::size(MOUSE_BUTTON_NUMBERS); ++index) {
        if (MOUSE_BUTTON_NUMBERS[index] == button) {
            return XInput2RawKeys::MOUSE_BUTTON_CODES[index];
        }
    }
    return std::nullopt;
}

void select_raw_events(Display* display, bool mouse_buttons) {
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawKeyPress);
    XISetMask(mask_bits, XI_RawKeyRelease);
    if (mouse_buttons) {
        XISetMask(mask_bits, XI_RawButtonPress);
        XISetMask(mask_bits, XI_RawButtonRelease);
    }
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof mask_bits), mask_bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

// The physical key of every key code on the current keymap. A key code's keysyms are tried in the keymap's
// order (plain, shifted, other groups), so the key's own meaning wins over a shifted or alternative one.
std::vector<std::optional<PhysicalKey>> physical_keys_by_code(Display* display) {
    std::unordered_map<KeySym, PhysicalKey> key_of_symbol;
    for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
        const auto key = static_cast<PhysicalKey>(index);
        for (const unsigned long symbol : x11_key_symbols(key)) {
            key_of_symbol.emplace(symbol, key);
        }
    }
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    std::vector<std::optional<PhysicalKey>> keys(static_cast<std::size_t>(max_code) + 1);
    for (std::size_t index = 0; index < std::size(MOUSE_BUTTON_KEYS); ++index) {
        keys[static_cast<std::size_t>(XInput2RawKeys::MOUSE_BUTTON_CODES[index])] = MOUSE_BUTTON_KEYS[index];
    }
    int symbols_per_code = 0;
    KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1,
                                          &symbols_per_code);
    if (symbols == nullptr) {
        return keys;
    }
    for (int code = min_code; code <= max_code; ++code) {
        const KeySym* own = symbols + static_cast<std::ptrdiff_t>(code - min_code) * symbols_per_code;
        for (int level = 0; level < symbols_per_code; ++level) {
            if (const auto found = key_of_symbol.find(own[level]); found != key_of_symbol.end()) {
                keys[static_cast<std::size_t>(code)] = found->second;
                break;
            }
        }
    }
    XFree(symbols);
    return keys;
}

}  // namespace

XInput2RawKeys::XInput2RawKeys(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (display == nullptr) {
        throw std::runtime_error("cannot open the X display to read the keyboard");
    }
    connection_ = std::make_unique<Connection>(display);
    end_process_when_x_connection_breaks();
    int first_event = 0;
    int first_error = 0;
    if (XQueryExtension(display, "XInputExtension", &connection_->xi_opcode, &first_event, &first_error) ==
        False) {
        throw std::runtime_error("the X server has no XInput extension");
    }
    // 2.1 is the version from which raw events reach every client, also while a grab is active.
    int major = 2;
    int minor = 1;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        throw std::runtime_error("the X server lacks XInput 2.1");
    }
    select_raw_events(display, false);
    keys_by_code_ = physical_keys_by_code(display);
    XSync(display, False);
}

XInput2RawKeys::~XInput2RawKeys() = default;

int XInput2RawKeys::connection_fd() const {
    return ConnectionNumber(connection_->display);
}

void XInput2RawKeys::handle_events(bool block, const std::function<void(const Event&)>& on_key,
                                   const std::function<void()>& on_keymap_change) {
    Display* display = connection_->display;
    // XPending reads what the server has sent without waiting; Xlib may also hold events it read along with
    // an earlier reply, which a wait on the connection alone would never see.
    while ((block && XEventsQueued(display, QueuedAlready) == 0) || XPending(display) > 0) {
        block = false;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            // Every client is told of a new layout; Xlib's copy of the keymap is refreshed only when asked.
            XRefreshKeyboardMapping(&event.xmapping);
            keys_by_code_ = physical_keys_by_code(display);
            if (on_keymap_change) {
                on_keymap_change();
            }
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != connection_->xi_opcode ||
            XGetEventData(display, cookie) == False) {
            continue;
        }
        const int type = cookie->evtype;
        const bool is_down = type == XI_RawKeyPress || type == XI_RawButtonPress;
        const bool is_button = type == XI_RawButtonPress || type == XI_RawButtonRelease;
        std::optional<Event> key_event;
        if (is_button || type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            // The left and right buttons and the wheel name nothing: read and dropped.
            const std::optional<int> code = is_button ? code_of_button(raw->detail) : raw->detail;
            if (code) {
                key_event = Event{*code, raw->sourceid, is_down};
            }
        }
        XFreeEventData(display, cookie);
        if (key_event) {
            on_key(*key_event);
        }
    }
}

std::optional<PhysicalKey> XInput2RawKeys::key_of(int code) const {
    if (code < 0 || static_cast<std::size_t>(code) >= keys_by_code_.size()) {
        return std::nullopt;
    }
    return keys_by_code_[static_cast<std::size_t>(code)];
}

void XInput2RawKeys::read_mouse_buttons(bool on) {
    if (on == reads_mouse_buttons_) {
        return;
    }
    select_raw_events(connection_->display, on);
    XFlush(connection_->display);
    reads_mouse_buttons_ = on;
}

std::bitset<256> XInput2RawKeys::query_keymap() {
    Display* display = connection_->display;
    std::array<char, 32> held{};
    XQueryKeymap(display, held.data());
    std::bitset<256> codes;
    for (std::size_t code = 0; code < codes.size(); ++code) {
        codes.set(code, (static_cast<unsigned char>(held[code / 8]) & (1U << (code % 8))) != 0);
    }
    // Codes below 8 are no keys': whatever the server put there is not a button.
    for (const int button_code : MOUSE_BUTTON_CODES) {
        codes.reset(static_cast<std::size_t>(button_code));
    }
    int pointer = 0;
    if (!reads_mouse_buttons_ || XIGetClientPointer(display, None, &pointer) == False) {
        return codes;
    }
    Window root = 0;
    Window child = 0;
    double root_x = 0;
    double root_y = 0;
    double window_x = 0;
    double window_y = 0;
    XIButtonState buttons{};
    XIModifierState modifiers{};
    XIGroupState group{};
    if (XIQueryPointer(display, pointer, DefaultRootWindow(display), &root, &child, &root_x, &root_y,
                       &window_x, &window_y, &buttons, &modifiers, &group) != False) {
        for (std::size_t index = 0; index < std::size(MOUSE_BUTTON_NUMBERS); ++index) {
            const int button = MOUSE_BUTTON_NUMBERS[index];
            if (button < buttons.mask_len * 8 && XIMaskIsSet(buttons.mask, button)) {
                codes.set(static_cast<std::size_t>(MOUSE_BUTTON_CODES[index]));
            }
        }
        XFree(buttons.mask);
    }
    return codes;
}

}  // namespace tarvik::platform
