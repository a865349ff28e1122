#pragma once

#include <sys/types.h>
#include <chrono>
#include <string>

struct _XDisplay;

namespace tarvik::bench {

// The X display as a user meets it: keys pressed through the XTest extension, as a keyboard would, and the
// windows a process shows.
class XSession {
  public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Presses or releases the key with this keysym name ("F1", "v"); returns once the X server has it, so
    // the moment before the call is the key's moment.
    void key(const std::string& name, bool down);

    // Moves the pointer by (dx, dy) as a mouse does, through XTest (an absolute warp would send no raw
    // motion); returns once the request is sent.
    void move(int dx, int dy);

    // True when a managed top-level window of process `pid` is mapped and viewable.
    bool has_visible_window(pid_t pid);

  private:
    _XDisplay* display_;
};

}  // namespace tarvik::bench
