// Xlib's macros (Status, Bool, None, ...) break Qt's headers: this file includes no Qt header.
#include "platform/linux/xinput2_key_event_source.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/linux/x11_connection_loss.h"
#include "platform/linux/x11_key_symbols.h"

namespace tarvik::platform {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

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

XInput2KeyEventSource::XInput2KeyEventSource(std::string display_name)
    : display_name_(std::move(display_name)) {}

void XInput2KeyEventSource::listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) {
    const DisplayConnection connection(XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str()));
    if (!connection) {
        throw std::runtime_error("cannot open the X display to read the keyboard");
    }
    Display* display = connection.get();
    end_process_when_x_connection_breaks();
    int xi_opcode = 0;
    int first_event = 0;
    int first_error = 0;
    if (XQueryExtension(display, "XInputExtension", &xi_opcode, &first_event, &first_error) == False) {
        throw std::runtime_error("the X server has no XInput extension");
    }
    // 2.1 is the version from which raw events reach every client, also while a grab is active.
    int major = 2;
    int minor = 1;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        throw std::runtime_error("the X server lacks XInput 2.1");
    }

    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawKeyPress);
    XISetMask(mask_bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof mask_bits), mask_bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    auto keys = physical_keys_by_code(display);
    XSync(display, False);

    while (true) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            // Every client is told of a new layout; Xlib's copy of the keymap is refreshed only when asked.
            XRefreshKeyboardMapping(&event.xmapping);
            keys = physical_keys_by_code(display);
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xi_opcode ||
            XGetEventData(display, cookie) == False) {
            continue;
        }
        std::optional<PhysicalKey> key;
        const bool is_down = cookie->evtype == XI_RawKeyPress;
        if (is_down || cookie->evtype == XI_RawKeyRelease) {
            const int code = static_cast<const XIRawEvent*>(cookie->data)->detail;
            if (code >= 0 && static_cast<std::size_t>(code) < keys.size()) {
                key = keys[static_cast<std::size_t>(code)];
            }
        }
        XFreeEventData(display, cookie);
        if (key && on_event(*key, is_down)) {
            return;
        }
    }
}

}  // namespace tarvik::platform
