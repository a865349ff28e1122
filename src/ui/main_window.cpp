#include "ui/main_window.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "common/ascii_text.h"
#include "common/constants.h"
#include "common/optional_settings.h"
#include "common/settings_keys.h"
#include "ui/hotkey_path_text.h"

namespace tarvik::ui {
namespace {

// A hotkey as the info line shows it. A value that is not text (only a hand-edited file holds one) is shown
// as its JSON text.
std::string shown_hotkey(const SettingsRecord& config, const char* key) {
    const auto found = config.find(key);
    if (found == config.end()) {
        return {};
    }
    return to_upper_text(found->is_string() ? found->get<std::string>() : found->dump());
}

// The optional hotkeys as the info line and its tooltip name them, in the order shown.
struct OptionalHotkeyName {
    const char* key;
    const char* label;
};
constexpr OptionalHotkeyName OPTIONAL_HOTKEYS[] = {
    {settings_keys::MUTE_HOTKEY, "Mute"},
    {settings_keys::UNMUTE_HOTKEY, "Unmute"},
    {settings_keys::PTM_HOTKEY, "Push-to-mute"},
};

std::string delay_text(std::chrono::milliseconds delay) {
    std::string text = std::to_string(delay.count());
    text += " ms";
    return text;
}

// The desktop's description of a key as it gave it, or that it gave none (the shortcut then has no key).
std::string shown_trigger(const std::string& trigger) {
    return trigger.empty() ? std::string("no key") : trigger;
}

}  // namespace

MainWindowContent main_window_content() {
    std::string version_line = "v";
    version_line += APP_VERSION;
    return MainWindowContent{
        .title = std::string(APP_NAME),
        .initial_status = "Initializing...",
        .settings_button = "\u2699 Settings",
        .exit_button = "Exit",
        .check_updates_button = "Check for Updates",
        .version_line = std::move(version_line),
        .info_color = colors::INFO_TEXT,
        .version_color = colors::VERSION_TEXT,
    };
}

StatusDisplay status_display(MuteState state) {
    if (state == MuteState::Muted) {
        return {"MUTED \U0001F534", colors::RED};
    }
    return {"UNMUTED \U0001F7E2", colors::GREEN};
}

std::string info_line(const SettingsRecord& config, bool manual_open_mic) {
    // Appended piece by piece: chained operator+ trips a false -Wrestrict in GCC 12 at -O3.
    std::string line = "Toggle: ";
    line += shown_hotkey(config, settings_keys::HOTKEY);
    if (is_on(config, settings_keys::PTT_MODE)) {
        line += manual_open_mic ? " [OPEN] | PTT: " : " [PTT READY] | PTT: ";
        line += shown_hotkey(config, settings_keys::PTT_HOTKEY);
    } else {
        line += " | PTT: OFF";
    }
    // Each optional setting only once it is set, so that the line of a user who never set one stays as it
    // was.
    for (const auto& [key, label] : OPTIONAL_HOTKEYS) {
        const std::string hotkey = optional_hotkey(config, key);
        if (!hotkey.empty()) {
            line += " | ";
            line += label;
            line += ": ";
            line += to_upper_text(hotkey);
        }
    }
    // The delay and taps act in push-to-talk mode only.
    if (is_on(config, settings_keys::PTT_MODE)) {
        if (const auto delay = ptt_release_delay(config); delay.count() > 0) {
            line += " | Delay: ";
            line += delay_text(delay);
        }
        if (ptt_tap_toggles(config)) {
            line += " | Tap toggles";
        }
    }
    return line;
}

std::string info_tooltip(const SettingsRecord& config) {
    bool any_set = ptt_release_delay(config).count() > 0 || ptt_tap_toggles(config);
    for (const auto& hotkey : OPTIONAL_HOTKEYS) {
        any_set = any_set || !optional_hotkey(config, hotkey.key).empty();
    }
    if (!any_set) {
        return {};
    }
    const bool ptt_mode = is_on(config, settings_keys::PTT_MODE);
    std::string tooltip = "Toggle: ";
    tooltip += shown_hotkey(config, settings_keys::HOTKEY);
    tooltip += "\nPush-to-talk: ";
    tooltip += shown_hotkey(config, settings_keys::PTT_HOTKEY);
    tooltip += ptt_mode ? "" : " (off)";
    for (const auto& [key, label] : OPTIONAL_HOTKEYS) {
        const std::string hotkey = optional_hotkey(config, key);
        tooltip += "\n";
        tooltip += label;
        tooltip += ": ";
        tooltip += hotkey.empty() ? std::string("none") : to_upper_text(hotkey);
    }
    const auto delay = ptt_release_delay(config);
    tooltip += "\nPush-to-talk release delay: ";
    tooltip += delay.count() > 0 ? delay_text(delay) : std::string("none");
    tooltip += ptt_tap_toggles(config) ? "\nA tap of the push-to-talk key toggles" : "";
    return tooltip;
}

BindingNote binding_note(const platform::HotkeyBinding& binding, const SettingsRecord& config) {
    switch (binding.path) {
        case platform::HotkeyPath::SystemKeyboard:
            break;
        case platform::HotkeyPath::DesktopShortcuts: {
            std::string text = "Toggle: ";
            text += shown_trigger(binding.toggle_trigger);
            if (is_on(config, settings_keys::PTT_MODE)) {
                text += " | PTT: ";
                text += shown_trigger(binding.ptt_trigger);
            }
            text += " (set by the desktop)";
            return {std::move(text), colors::INFO_TEXT,
                    "The desktop decides which keys run these shortcuts. Change them in its keyboard "
                    "shortcut settings."};
        }
        case platform::HotkeyPath::X11WindowsOnly:
            return {"Hotkeys work only while an X11 window has the focus", colors::ORANGE,
                    binding.fallback ? fallback_reason_text(*binding.fallback) : std::string()};
    }
    return {{}, colors::INFO_TEXT, {}};
}

BindingNote control_unavailable_note(std::string_view reason) {
    return {"Command-line control unavailable: the hotkeys and this window work as always", colors::ORANGE,
            std::string(reason)};
}

std::string to_upper_text(std::string_view text) {
    std::string upper;
    upper.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+00E0-U+00FE in UTF-8 (C3 A0-C3 BE), but for the division sign U+00F7: the capital is 0x20 lower.
        if (byte == 0xC3 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7) {
                upper += static_cast<char>(0xC3);
                upper += static_cast<char>(next - 0x20);
                ++i;
                continue;
            }
        }
        upper += upper_ascii(text[i]);
    }
    return upper;
}

void MainWindowPresenter::show_state(MuteState state) {
    if (loop_ended_) {
        return;  // a state posted before the end would claim what nothing enforces
    }
    const auto display = status_display(state);
    view_.set_status(display.text, display.color);
}

void MainWindowPresenter::update_info(const SettingsRecord& config, bool manual_open_mic) {
    view_.set_info(info_line(config, manual_open_mic));
    view_.set_info_tooltip(info_tooltip(config));
    view_.set_binding_note(note(config));
}

void MainWindowPresenter::show_binding(const platform::HotkeyBinding& binding, const SettingsRecord& config) {
    binding_ = binding;
    view_.set_binding_note(note(config));
}

void MainWindowPresenter::show_control_warning(BindingNote warning) {
    if (loop_ended_) {
        return;  // the larger of the two stays
    }
    warning_ = std::move(warning);
    view_.set_binding_note(*warning_);
}

void MainWindowPresenter::show_loop_ended() {
    loop_ended_ = true;
    view_.set_status(std::string(LOOP_ENDED_STATUS), colors::ORANGE);
    warning_ = BindingNote{std::string(LOOP_ENDED_NOTE), colors::ORANGE, std::string(LOOP_ENDED_TOOLTIP)};
    view_.set_binding_note(*warning_);
}

BindingNote MainWindowPresenter::note(const SettingsRecord& config) const {
    return warning_ ? *warning_ : binding_note(binding_, config);
}

}  // namespace tarvik::ui
