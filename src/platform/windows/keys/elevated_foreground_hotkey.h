#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "mute/chord.h"
#include "platform/windows/auto_reset_event.h"

namespace tarvik::platform {

// A hotkey as RegisterHotKey takes it: MOD_* flags and one virtual-key code.
struct RegisteredHotkey {
    UINT modifiers = 0;
    UINT virtual_key = 0;

    friend bool operator==(const RegisteredHotkey&, const RegisteredHotkey&) = default;
};

// The chord as a registration that answers to exactly its keys, with MOD_NOREPEAT (a held key fires once,
// as the toggle's edge counts one press). Nothing where no registration can say it: a chord of modifiers
// only, one that names a modifier's side or two other keys, the keys whose code another key shares, and
// mouse buttons, which a system hotkey cannot name.
[[nodiscard]] std::optional<RegisteredHotkey> registered_hotkey_of(const Chord& chord);

// The toggle hotkey registered with RegisterHotKey while, and only while, a window that outranks this process
// is in front (window_outranks_this_process). There the keyboard hook and GetAsyncKeyState see none of the
// keys, but a registered hotkey still fires. A registered hotkey also withholds its key from every other
// program, so it is given back as soon as any other window comes to the front. A thread of its own follows
// the foreground (SetWinEventHook for EVENT_SYSTEM_FOREGROUND, out of context, so the notices come to its
// message loop) and receives WM_HOTKEY; it sleeps until one of them comes. Push-to-talk has no such help:
// a registered hotkey reports no release.
class ElevatedForegroundHotkey {
  public:
    // Whether the window in front keeps its keys from this process; asked on the thread.
    using Outranks = std::function<bool(HWND window)>;

    // Starts the thread and waits until it follows the foreground. A system that refuses the foreground
    // notices leaves only notice_foreground(); nothing is thrown for it, the keys go on as before.
    explicit ElevatedForegroundHotkey(Outranks outranks);
    ~ElevatedForegroundHotkey();
    ElevatedForegroundHotkey(const ElevatedForegroundHotkey&) = delete;
    ElevatedForegroundHotkey& operator=(const ElevatedForegroundHotkey&) = delete;

    // The chord to register from now on; nothing registers none.
    void watch(const std::optional<Chord>& chord);

    // True when the hotkey fired since the previous call.
    bool take_press() noexcept { return pressed_.exchange(false); }

    // Set when the hotkey fires. Auto-reset.
    HANDLE press_event() const noexcept { return press_event_.handle(); }

    // The registration held now, as the thread last left it.
    std::optional<RegisteredHotkey> registered() const noexcept;

    // As if the foreground had just moved to `window`: what the foreground notice does, for a window that the
    // system did not bring to the front.
    void notice_foreground(HWND window);

  private:
    void run(const Outranks& outranks);

    AutoResetEvent press_event_;
    std::atomic<bool> pressed_{false};
    // The registration held: its modifiers in the high half and its key in the low one; 0 for none.
    std::atomic<std::uint64_t> registered_{0};
    DWORD thread_id_ = 0;
    std::thread thread_;
};

}  // namespace tarvik::platform
