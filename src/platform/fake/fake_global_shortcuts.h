#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/global_shortcuts.h"

namespace tarvik::fake {

// A desktop's shortcut service whose answers the test sends by hand.
class FakeGlobalShortcuts final : public platform::GlobalShortcuts {
  public:
    void bind(const platform::DesktopHotkeys& hotkeys) override {
        binds.emplace_back(hotkeys.toggle, hotkeys.push_to_talk);
        bound.push_back(hotkeys);
    }
    void observe(std::function<void(const platform::HotkeyBinding&)> new_observer) override {
        observer = std::move(new_observer);
    }

    void report(const platform::HotkeyBinding& binding) const { observer(binding); }

    std::vector<std::pair<std::string, std::optional<std::string>>> binds;  // toggle and push-to-talk
    std::vector<platform::DesktopHotkeys> bound;                            // all of each bind
    std::function<void(const platform::HotkeyBinding&)> observer;
};

}  // namespace tarvik::fake
