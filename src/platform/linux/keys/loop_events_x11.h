#pragma once

#include <bitset>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/keys/xinput2_raw_keys.h"
#include "platform/linux/loop_wait.h"
#include "platform/loop_events.h"

namespace tarvik::platform {

// The control loop's events on X11: XInput 2 raw key events on a connection of the loop's own (and raw
// mouse button events while a hotkey names a mouse button) and an eventfd for the wake-up, registered with
// the loop's wait, which the sound server's connection shares.
class X11LoopEvents final : public LoopEvents, private LoopWait::Registrant {
  public:
    // Throws std::runtime_error when the display cannot be opened, lacks XInput 2.1, or no eventfd can be
    // had: the loop then polls instead.
    explicit X11LoopEvents(std::shared_ptr<LoopWait> wait, const std::string& display_name = {});
    ~X11LoopEvents() override;
    X11LoopEvents(const X11LoopEvents&) = delete;
    X11LoopEvents& operator=(const X11LoopEvents&) = delete;

    void watch(const KeySet& keys) override;
    KeySnapshot read(const KeySet& keys, bool verify) override;
    void wait_until(std::optional<Clock::time_point> deadline) override;
    std::shared_ptr<LoopWakeUp> wake_up() override;

  private:
    using Codes = std::bitset<256>;

    bool take_wake() override;
    void add_descriptors(std::vector<pollfd>& fds) override;
    void handle_ready(std::span<const pollfd> fds) override;

    void on_key(const XInput2RawKeys::Event& event);
    bool is_watched(int code) const;
    // The watched keys held now by the server's account, for the codes in `codes`.
    void take_held_from_keymap(const Codes& codes, const Codes& keymap);
    Codes codes_of(const KeySet& keys) const;
    bool held_by_events(int code) const;

    std::shared_ptr<LoopWait> wait_;
    XInput2RawKeys keys_;
    std::shared_ptr<LoopWakeUp> wake_up_;
    int wake_fd_;
    KeySet watched_;
    // The watched keys held, by the keyboard that holds them (XInput's source device): a key two keyboards
    // hold is up only when both let go. A key found held by a keymap query has no known keyboard (-1).
    std::set<std::pair<int, int>> held_;
    // Watched key codes that went down since their last read, so a tap shorter than a wait is still seen.
    Codes went_down_;
    bool key_changed_ = false;
    bool woken_ = false;
};

}  // namespace tarvik::platform
