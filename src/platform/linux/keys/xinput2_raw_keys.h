#pragma once

#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mute/keys.h"

namespace tarvik::platform {

// The keyboard's XInput 2 raw key events on a connection of this object's own: every key of every keyboard,
// also while another client holds a grab, and without taking the keys from anyone; and, only when asked, the
// mouse's raw button events (never its motion). The one reader of key events on X11, for the hotkey recorder
// and for the control loop. Used by one thread.
//
// Key codes start at 8, the least the protocol allows. The mouse buttons a hotkey can name are given the
// codes below that, which no key has, so that one code names either: MOUSE_BUTTON_CODES.
class XInput2RawKeys {
  public:
    // The code of the middle, back and forward buttons (X buttons 2, 8 and 9), in that order.
    static constexpr int MOUSE_BUTTON_CODES[] = {1, 2, 3};

    struct Event {
        int code;  // a key code, or a mouse button's code
        // The physical keyboard (XInput's slave device): two keyboards may report the same key.
        int source;
        bool is_down;
    };

    // An empty `display_name` means $DISPLAY. Throws std::runtime_error when the display cannot be opened or
    // lacks XInput 2.1.
    explicit XInput2RawKeys(const std::string& display_name);
    ~XInput2RawKeys();
    XInput2RawKeys(const XInput2RawKeys&) = delete;
    XInput2RawKeys& operator=(const XInput2RawKeys&) = delete;

    // Readable when the server has sent something; see handle_events.
    int connection_fd() const;

    // Handles every event at hand (those Xlib holds already and those waiting on the connection); with
    // `block`, waits for one first when none is. Key events go to `on_key`; a keymap change refreshes the
    // keys of the codes first, then calls `on_keymap_change`.
    void handle_events(bool block, const std::function<void(const Event&)>& on_key,
                       const std::function<void()>& on_keymap_change);

    // The physical key of a key code on the current keymap.
    std::optional<PhysicalKey> key_of(int code) const;

    // Whether the mouse's raw button presses and releases are read too; off at first. Motion is never
    // selected, so moving the mouse sends this connection nothing either way.
    void read_mouse_buttons(bool on);

    // The key codes held now, as the server sees them (one round trip), and while the mouse buttons are read
    // the buttons held (a second one: the core protocol's pointer state has no buttons above 5).
    std::bitset<256> query_keymap();

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::vector<std::optional<PhysicalKey>> keys_by_code_;
    bool reads_mouse_buttons_ = false;
};

}  // namespace tarvik::platform
