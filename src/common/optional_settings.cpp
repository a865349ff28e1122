#include "common/optional_settings.h"

#include <cstdint>

#include "common/settings_keys.h"

namespace tarvik {
namespace {

const SettingsRecord* member(const SettingsRecord& record, std::string_view key) {
    const auto found = record.find(std::string(key));
    return found == record.end() ? nullptr : &*found;
}

}  // namespace

std::string optional_hotkey(const SettingsRecord& record, std::string_view key) {
    const SettingsRecord* value = member(record, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::chrono::milliseconds ptt_release_delay(const SettingsRecord& record) {
    const SettingsRecord* value = member(record, settings_keys::PTT_RELEASE_DELAY_MS);
    // 150.0 is a number but not a whole one as the file says it; only the integer kinds count.
    if (value == nullptr || !value->is_number_integer()) {
        return std::chrono::milliseconds(0);
    }
    if (value->is_number_unsigned()) {
        const auto count = value->get<std::uint64_t>();
        return std::chrono::milliseconds(count <= MAX_PTT_RELEASE_DELAY_MS ? count : 0);
    }
    const auto count = value->get<std::int64_t>();
    return std::chrono::milliseconds(count >= 0 && count <= MAX_PTT_RELEASE_DELAY_MS ? count : 0);
}

bool ptt_tap_toggles(const SettingsRecord& record) {
    const SettingsRecord* value = member(record, settings_keys::PTT_TAP_TOGGLES);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

bool is_optional_default(std::string_view key, const SettingsRecord& value) {
    if (key == settings_keys::MUTE_HOTKEY || key == settings_keys::UNMUTE_HOTKEY ||
        key == settings_keys::PTM_HOTKEY) {
        return value == SettingsRecord("");
    }
    if (key == settings_keys::PTT_RELEASE_DELAY_MS) {
        return value.is_number_integer() && value == SettingsRecord(0);
    }
    if (key == settings_keys::PTT_TAP_TOGGLES) {
        return value == SettingsRecord(false);
    }
    return false;
}

}  // namespace tarvik
