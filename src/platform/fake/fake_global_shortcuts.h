#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/global_shortcuts.h"
#include "platform/notice_marks.h"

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

// A machine's memory of notices, kept in a set the test can fill and look at.
class FakeNoticeMarks final : public platform::NoticeMarks {
  public:
    bool was_shown(std::string_view name) override { return shown.contains(std::string(name)); }
    void remember_shown(std::string_view name) override {
        ++remember_calls;
        if (!refuse) {
            shown.insert(std::string(name));
        }
    }

    std::set<std::string> shown;
    int remember_calls = 0;
    bool refuse = false;  // as a folder that cannot be written
};

}  // namespace tarvik::fake
