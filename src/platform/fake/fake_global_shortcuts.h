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
    void bind(const std::string& toggle_hotkey, const std::optional<std::string>& ptt_hotkey) override {
        binds.emplace_back(toggle_hotkey, ptt_hotkey);
    }
    void observe(std::function<void(const platform::HotkeyBinding&)> new_observer) override {
        observer = std::move(new_observer);
    }

    void report(const platform::HotkeyBinding& binding) const { observer(binding); }

    std::vector<std::pair<std::string, std::optional<std::string>>> binds;
    std::function<void(const platform::HotkeyBinding&)> observer;
};

}  // namespace tarvik::fake
