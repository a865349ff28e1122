/*
 * Gathers the keys of one combination and returns its text when the last held key goes up. The set
 * of held keys follows what is down now, while the modifiers and the other keys are kept until the
 * end, so a key released early still counts. The blocking function passes a source's events
 * through one recorder and tells the source, by the callback's result, when a text exists.
 */
#include "mute/hotkey_recorder.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "mute/modifier_keys.h"

namespace tarvik {
namespace {

const ModifierKey* modifier_of(PhysicalKey key) {
    for (const auto& modifier : MODIFIER_KEYS) {
        if (key == modifier.left || key == modifier.right) {
            return &modifier;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> HotkeyRecorder::key_event(PhysicalKey key, bool is_down) {
    const auto index = key_index(key);
    if (is_down) {
        if (held_.test(index)) {
            return std::nullopt;  // auto-repeat
        }
        held_.set(index);
        if (const ModifierKey* modifier = modifier_of(key)) {
            // Both sides are stored under the left key's index, so pressing left and right ctrl
            // writes "ctrl" once.
            modifiers_.set(key_index(modifier->left));
        } else if (std::find(others_.begin(), others_.end(), key) == others_.end()) {
            // A key tapped twice while another stays down gets past the held test again; the
            // search keeps it listed once, at its first place.
            others_.push_back(key);
        }
        return std::nullopt;
    }
    if (!held_.test(index)) {
        return std::nullopt;  // held before the recording began, or a doubled release
    }
    held_.reset(index);
    if (held_.any()) {
        return std::nullopt;
    }

    std::string hotkey;
    const auto append = [&hotkey](std::string_view name) {
        if (!hotkey.empty()) {
            hotkey += '+';
        }
        hotkey += name;
    };
    for (const auto& modifier : MODIFIER_KEYS) {
        if (modifiers_.test(key_index(modifier.left))) {
            append(modifier.name);
        }
    }
    for (const PhysicalKey other : others_) {
        append(key_name(other));
    }
    // No key is held at this point, so clearing these two leaves the recorder ready for another
    // combination.
    modifiers_.reset();
    others_.clear();
    return hotkey;
}

std::string record_hotkey(platform::KeyEventSource& source) {
    HotkeyRecorder recorder;
    std::optional<std::string> hotkey;
    source.listen([&](PhysicalKey key, bool is_down) {
        hotkey = recorder.key_event(key, is_down);
        return hotkey.has_value();
    });
    if (!hotkey) {
        throw std::runtime_error("the keyboard's events ended before a hotkey was complete");
    }
    return *hotkey;
}

}  // namespace tarvik
