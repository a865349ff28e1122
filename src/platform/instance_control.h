#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/mute_state.h"

namespace tarvik::platform {

// What `tarvik --toggle | --mute | --unmute | --status` asks of the running instance, and what a second
// start asks of it.
enum class ControlVerb {
    Toggle,  // the same as a press of the toggle hotkey: the latch inverted
    Mute,    // the latch cleared
    Unmute,  // the latch set
    // nothing changed; the state told (`--status`; not "Status", which Xlib defines as a macro)
    Query,
    // nothing changed; the main window shown and raised, the state told (a second start of the program)
    ShowWindow,
};

// The running instance's end of the command-line control. Only the same user's session can reach it. Made
// on the UI thread and started there once the control loop runs.
class InstanceControlServer {
  public:
    // Applies one verb (through the control loop, for all but Query) and gives the microphones' state
    // afterwards. Nothing when the loop cannot answer: it has ended, or it did not take the verb within the
    // wait, and then never will. Throws std::runtime_error, whose text the caller is told, when the loop took
    // the verb but had not finished applying it when the wait ended. May block for up to a few seconds; any
    // thread.
    using Answer = std::function<std::optional<MuteState>(ControlVerb verb)>;

    virtual ~InstanceControlServer() = default;

    // Starts taking verbs; each is answered through `answer`. Throws std::runtime_error when the control
    // cannot be offered (the program then goes on without it); ControlNameTaken when another program holds
    // the name the command line looks for, which the user is told.
    virtual void start(Answer answer) = 0;

    // UI thread: the mute state shown changed, for those who follow it (a status bar over D-Bus).
    virtual void muted_changed(MuteState state) = 0;
};

// The control's name is held by another program, so that the command line would reach that one.
class ControlNameTaken : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the command line's one request came to.
struct ControlReply {
    enum class Outcome {
        Done,        // applied; `mute_state` is the state afterwards
        NoInstance,  // no instance of this user's session runs
        Failed,      // one runs, but the request failed; `detail` says why
    };
    Outcome outcome = Outcome::Failed;
    MuteState mute_state = MuteState::Muted;
    // One line, for NoInstance and Failed.
    std::string detail;
};

// The command line's end: one verb to this session's running instance.
class InstanceControlClient {
  public:
    virtual ~InstanceControlClient() = default;
    virtual ControlReply send(ControlVerb verb) = 0;
};

}  // namespace tarvik::platform
