#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/key_event_source.h"

namespace tarvik::platform {

// The settings dialog's own key events, handed to the recordings that wait for them. On Wayland a client
// sees the keyboard only while one of its windows has the focus, and while a hotkey is recorded that is the
// dialog: its key events are the keyboard's events. The dialog delivers on the UI thread; each source reads
// on its recording thread, and every source that is listening gets every event.
class DialogKeyEvents {
  public:
    DialogKeyEvents();
    ~DialogKeyEvents();
    DialogKeyEvents(const DialogKeyEvents&) = delete;
    DialogKeyEvents& operator=(const DialogKeyEvents&) = delete;

    // Any thread. The source hears the events delivered from now on, until it is destroyed.
    std::unique_ptr<KeyEventSource> make_source();

    // UI thread: one key went down or up in the dialog.
    void deliver(PhysicalKey key, bool is_down);

    struct Inbox;

  private:
    std::mutex lock_;
    std::vector<std::weak_ptr<Inbox>> inboxes_;
};

}  // namespace tarvik::platform
