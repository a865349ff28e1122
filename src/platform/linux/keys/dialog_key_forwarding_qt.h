#pragma once

class QWidget;

namespace tarvik::platform {
class DialogKeyEvents;
}

namespace tarvik::platform::qt {

// Hands every key press and release that reaches the top-level `window` to `key_events`, as the physical
// key behind it, before the window's widgets get it and without taking it from them. Auto-repeated presses
// are left out: the key is still down. Call once the window is shown (it then has its native window); the
// forwarding ends with the window. `key_events` must outlive the window.
void forward_key_events(QWidget& window, DialogKeyEvents& key_events);

}  // namespace tarvik::platform::qt
