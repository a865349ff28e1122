#include "platform/windows/keys/elevated_foreground_hotkey.h"

#include <future>
#include <memory>
#include <utility>

#include "mute/modifiers_and_key.h"
#include "platform/windows/keys/virtual_key_codes.h"

namespace tarvik::platform {
namespace {

// Thread messages (no window): the foreground moved (wParam: the window), and the chord to register changed
// (wParam: the modifiers, lParam: the virtual-key code, 0 for none).
constexpr UINT FOREGROUND_MESSAGE = WM_APP + 0x46;
constexpr UINT CHORD_MESSAGE = WM_APP + 0x47;
// The id of the one registration, within this thread's own range (0x0000 to 0xBFFF).
constexpr int HOTKEY_ID = 0x7467;

// Out-of-context notices run on the thread that set the hook, inside its GetMessage; the procedure has no
// context pointer, so it hands the window to that thread's own queue.
void CALLBACK post_foreground(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD) {
    PostThreadMessageW(GetCurrentThreadId(), FOREGROUND_MESSAGE, reinterpret_cast<WPARAM>(window), 0);
}

class ForegroundNotices {
  public:
    ForegroundNotices()
        : hook_(SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, &post_foreground,
                                0, 0, WINEVENT_OUTOFCONTEXT)) {}
    ~ForegroundNotices() {
        if (hook_ != nullptr) {
            UnhookWinEvent(hook_);
        }
    }
    ForegroundNotices(const ForegroundNotices&) = delete;
    ForegroundNotices& operator=(const ForegroundNotices&) = delete;

  private:
    HWINEVENTHOOK hook_;
};

// The registration of this thread, held only while it is wanted and the window in front outranks us.
class Registration {
  public:
    ~Registration() { release(); }

    // Returns the registration held afterwards.
    std::optional<RegisteredHotkey> follow(const std::optional<RegisteredHotkey>& wanted, bool outranked) {
        const std::optional<RegisteredHotkey> target = outranked ? wanted : std::nullopt;
        if (target == held_) {
            return held_;
        }
        release();
        // A refusal (another program holds the same chord) leaves the elevated window as before: the keys
        // unseen, the microphones as they are.
        if (target && RegisterHotKey(nullptr, HOTKEY_ID, target->modifiers, target->virtual_key)) {
            held_ = target;
        }
        return held_;
    }

  private:
    void release() {
        if (held_) {
            UnregisterHotKey(nullptr, HOTKEY_ID);
            held_.reset();
        }
    }

    std::optional<RegisteredHotkey> held_;
};

}  // namespace

std::optional<RegisteredHotkey> registered_hotkey_of(const Chord& chord) {
    const auto parts = as_modifiers_and_key(chord);
    // VK_RETURN is both Enter keys: a registration for the numpad's would also take the main Enter from the
    // elevated window. F12 is kept for the debugger and is not to be registered.
    // A system hotkey takes keyboard keys only: no mouse button, nor a key without a code.
    if (!parts || parts->key == PhysicalKey::NumpadEnter || parts->key == PhysicalKey::F12 ||
        is_mouse_button(parts->key) || virtual_key_code(parts->key) == 0) {
        return std::nullopt;
    }
    UINT modifiers = MOD_NOREPEAT;
    modifiers |= parts->ctrl ? MOD_CONTROL : 0U;
    modifiers |= parts->shift ? MOD_SHIFT : 0U;
    modifiers |= parts->alt ? MOD_ALT : 0U;
    modifiers |= parts->windows ? MOD_WIN : 0U;
    return RegisteredHotkey{modifiers, static_cast<UINT>(virtual_key_code(parts->key))};
}

ElevatedForegroundHotkey::ElevatedForegroundHotkey(Outranks outranks) {
    // Shared: set_value may still be returning when this constructor's frame is gone.
    auto started = std::make_shared<std::promise<DWORD>>();
    std::future<DWORD> started_thread = started->get_future();
    thread_ = std::thread([this, started, outranks = std::move(outranks)] {
        // The thread's message queue, made before anyone can post to it.
        MSG message;
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        const ForegroundNotices notices;
        started->set_value(GetCurrentThreadId());
        run(outranks);
    });
    thread_id_ = started_thread.get();
}

ElevatedForegroundHotkey::~ElevatedForegroundHotkey() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
}

void ElevatedForegroundHotkey::watch(const std::optional<Chord>& chord) {
    const std::optional<RegisteredHotkey> hotkey = chord ? registered_hotkey_of(*chord) : std::nullopt;
    PostThreadMessageW(thread_id_, CHORD_MESSAGE, hotkey ? hotkey->modifiers : 0U,
                       hotkey ? static_cast<LPARAM>(hotkey->virtual_key) : 0);
}

std::optional<RegisteredHotkey> ElevatedForegroundHotkey::registered() const noexcept {
    const std::uint64_t packed = registered_;
    if (packed == 0) {
        return std::nullopt;
    }
    return RegisteredHotkey{static_cast<UINT>(packed >> 32U), static_cast<UINT>(packed & 0xFFFFFFFFU)};
}

void ElevatedForegroundHotkey::notice_foreground(HWND window) {
    PostThreadMessageW(thread_id_, FOREGROUND_MESSAGE, reinterpret_cast<WPARAM>(window), 0);
}

void ElevatedForegroundHotkey::run(const Outranks& outranks) {
    std::optional<RegisteredHotkey> wanted;
    HWND front = GetForegroundWindow();
    Registration registration;
    // Asked only while there is a chord to register: with none, a foreground change costs nothing.
    const auto follow = [&] {
        bool outranked = false;
        try {
            outranked = wanted && outranks(front);
        } catch (...) {
            // Out of memory while reading the window's token: not above us, nothing taken from anyone.
        }
        const auto held = registration.follow(wanted, outranked);
        registered_ = held ? (std::uint64_t{held->modifiers} << 32U) | held->virtual_key : 0U;
    };
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd != nullptr) {
            DispatchMessageW(&message);
            continue;
        }
        switch (message.message) {
            case FOREGROUND_MESSAGE:
                front = reinterpret_cast<HWND>(message.wParam);
                follow();
                break;
            case CHORD_MESSAGE:
                wanted = message.lParam == 0
                             ? std::nullopt
                             : std::optional(RegisteredHotkey{static_cast<UINT>(message.wParam),
                                                              static_cast<UINT>(message.lParam)});
                follow();
                break;
            case WM_HOTKEY:
                if (message.wParam == HOTKEY_ID) {
                    pressed_ = true;
                    press_event_.set();
                }
                break;
            default:
                break;
        }
    }
}

}  // namespace tarvik::platform
