#include "ui/settings_dialog.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "common/ascii_text.h"
#include "common/settings_keys.h"
#include "mute/hotkey.h"
#include "mute/hotkey_recorder.h"
#include "mute/typing_keys.h"
#include "ui/hotkey_refusal.h"
#include "ui/main_window.h"

namespace tarvik::ui {

using namespace std::chrono_literals;
namespace {

constexpr std::array<const char*, 2> ROW_LABELS{"Toggle Key:", "PTT Key:"};
constexpr std::array<const char*, 5> CHECK_BOX_LABELS{"Enable Push-to-Talk Mode", "Play Sounds", "Show OSD",
                                                      "Run on Startup", "Start Minimized"};
constexpr const char* RECORD_IDLE = "Record";
constexpr const char* RECORD_BUSY = "...";
constexpr int TOGGLE_ROW = 0;
constexpr int PTT_ROW = 1;
constexpr int PTT_MODE_CHECK_BOX = 0;
constexpr std::array<const char*, 3> MORE_ROW_LABELS{"Mute Key:", "Unmute Key:", "Push-to-Mute:"};
constexpr int MUTE_ROW = FIRST_MORE_ROW;
constexpr int UNMUTE_ROW = FIRST_MORE_ROW + 1;
constexpr int PTM_ROW = FIRST_MORE_ROW + 2;
constexpr int ROW_COUNT = FIRST_MORE_ROW + static_cast<int>(MORE_ROW_LABELS.size());

std::string_view row_key(int row) {
    return row < FIRST_MORE_ROW ? HOTKEY_ROW_KEYS[row] : MORE_HOTKEY_ROW_KEYS[row - FIRST_MORE_ROW];
}

// The stored delay as the entry shows it; a value the program would not use shows as the default it uses.
std::string shown_delay(const SettingsRecord& config) {
    const auto found = config.find(settings_keys::PTT_RELEASE_DELAY_MS);
    if (found != config.end() && found->is_number_integer()) {
        const auto value = found->get<long long>();
        if (value >= 0 && value <= MAX_RELEASE_DELAY_MS) {
            return std::to_string(value);
        }
    }
    return "0";
}

// A hotkey's parts as written, split at "+" and trimmed: a mouse button is one of them ("ctrl+mouse back").
std::vector<std::string> written_parts(std::string_view entry) {
    const std::string text = stored_hotkey_form(entry);
    std::vector<std::string> parts;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t plus = rest.find('+');
        parts.emplace_back(trim_ascii_white_space(rest.substr(0, plus)));
        rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    }
    return parts;
}

bool names_mouse_button(std::string_view entry) {
    return std::ranges::any_of(written_parts(entry),
                               [](const std::string& part) { return part.starts_with("mouse"); });
}

// The hotkey as the warnings name it: its parts joined with "+", in upper case.
std::string shown_parts(std::string_view entry) {
    std::string shown;
    for (const std::string& part : written_parts(entry)) {
        shown += (shown.empty() ? "" : "+") + part;
    }
    return to_upper_text(shown);
}

std::string same_key_form(std::string_view entry) {
    return normalize_hotkey(entry).value_or(stored_hotkey_form(entry));
}

std::string joined(const std::string& first, const std::string& second) {
    if (first.empty() || second.empty()) {
        return first + second;
    }
    return first + " " + second;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t at = 0; at < names.size(); ++at) {
        if (at > 0) {
            text += at + 1 == names.size() ? " and " : ", ";
        }
        text += names[at];
    }
    return text;
}

// An entry's hotkey as the warning names it: its written form in upper case, as the info line shows keys.
std::string shown_key(std::string_view entry) {
    return to_upper_text(normalize_hotkey(entry).value_or(std::string(entry)));
}

}  // namespace

SettingsDialogContent settings_dialog_content(const SettingsRecord& config,
                                              const platform::HotkeyBinding& binding) {
    SettingsDialogContent content;
    content.title = "Settings";
    content.hotkeys_heading = "Hotkeys";
    for (std::size_t row = 0; row < ROW_LABELS.size(); ++row) {
        // A stored value that is not text shows as an empty entry, so that a save asks for a real hotkey.
        content.hotkey_rows.push_back({ROW_LABELS[row], text_of(config, HOTKEY_ROW_KEYS[row]),
                                       hotkey_note(binding, static_cast<int>(row), config)});
    }
    content.record_button = RECORD_IDLE;
    content.typing_warning =
        typing_warning(binding.path, content.hotkey_rows[TOGGLE_ROW].text, content.hotkey_rows[PTT_ROW].text,
                       is_on(config, settings_keys::PTT_MODE));
    content.warning_color = colors::ORANGE;
    content.options_heading = "Options";
    for (std::size_t box = 0; box < CHECK_BOX_LABELS.size(); ++box) {
        content.check_boxes.push_back({CHECK_BOX_LABELS[box], is_on(config, CHECK_BOX_KEYS[box])});
    }
    content.save_button = "Save & Apply";
    content.more_button = "More\u2026";

    MorePageContent& more = content.more;
    more.heading = "More Hotkeys";
    for (std::size_t at = 0; at < MORE_ROW_LABELS.size(); ++at) {
        const int row = FIRST_MORE_ROW + static_cast<int>(at);
        more.hotkey_rows.push_back(
            {MORE_ROW_LABELS[at], text_of(config, row_key(row)), hotkey_note(binding, row, config)});
    }
    std::vector<std::string_view> more_entries;
    for (const auto& row : more.hotkey_rows) {
        more_entries.push_back(row.text);
    }
    more.warning =
        joined(typing_warning(binding.path, more_entries), mouse_button_warning(binding.path, more_entries));
    content.typing_warning =
        joined(content.typing_warning,
               mouse_button_warning(binding.path, {content.hotkey_rows[TOGGLE_ROW].text,
                                                   is_on(config, settings_keys::PTT_MODE)
                                                       ? std::string_view(content.hotkey_rows[PTT_ROW].text)
                                                       : std::string_view()}));
    more.ptt_heading = "Push-to-Talk";
    more.delay_label = "Release Delay:";
    more.delay_text = shown_delay(config);
    more.delay_unit = "ms (0\u20132000)";
    more.tap_toggles = {"A short tap of the PTT key toggles", is_on(config, settings_keys::PTT_TAP_TOGGLES)};
    more.back_button = "Back";
    return content;
}

std::string hotkey_note(const platform::HotkeyBinding& binding, int row, const SettingsRecord& config) {
    if (binding.path != platform::HotkeyPath::DesktopShortcuts) {
        return {};
    }
    if (row == PTT_ROW && !is_on(config, settings_keys::PTT_MODE)) {
        return {};
    }
    // The optional hotkeys are bound only once set.
    if (row >= FIRST_MORE_ROW && text_of(config, row_key(row)).empty()) {
        return {};
    }
    const std::array<const std::string*, ROW_COUNT> triggers{&binding.toggle_trigger, &binding.ptt_trigger,
                                                             &binding.mute_trigger, &binding.unmute_trigger,
                                                             &binding.ptm_trigger};
    const std::string& trigger = *triggers.at(static_cast<std::size_t>(row));
    return "Bound by the desktop: " + (trigger.empty() ? std::string("no key yet") : trigger);
}

std::string typing_warning(platform::HotkeyPath path, std::string_view toggle_entry,
                           std::string_view ptt_entry, bool ptt_mode_ticked) {
    std::vector<std::string_view> bound{toggle_entry};
    if (ptt_mode_ticked) {
        bound.push_back(ptt_entry);
    }
    return typing_warning(path, bound);
}

std::string typing_warning(platform::HotkeyPath path, const std::vector<std::string_view>& bound_entries) {
    if (path != platform::HotkeyPath::DesktopShortcuts) {
        return {};
    }
    std::vector<std::string> typing;
    std::vector<std::string> seen;
    for (const std::string_view entry : bound_entries) {
        if (!hotkey_types_text(entry) || std::ranges::find(seen, same_key_form(entry)) != seen.end()) {
            continue;
        }
        seen.push_back(same_key_form(entry));
        typing.push_back(shown_key(entry));
    }
    if (typing.empty()) {
        return {};
    }
    std::string warning = "While Tarvik runs, the desktop takes " + listed(typing);
    warning += typing.size() > 1 ? " away from other applications: they cannot be typed there. "
                                 : " away from other applications: it cannot be typed there. ";
    warning +=
        "A key that types nothing works better, such as F13\u2013F24, Pause or Scroll Lock, or a combination "
        "with Ctrl or Alt.";
    return warning;
}

std::string mouse_button_warning(platform::HotkeyPath path, const std::vector<std::string_view>& entries) {
    if (path != platform::HotkeyPath::DesktopShortcuts) {
        return {};
    }
    std::vector<std::string> mice;
    for (const std::string_view entry : entries) {
        if (names_mouse_button(entry)) {
            mice.push_back(shown_parts(entry));
        }
    }
    if (mice.empty()) {
        return {};
    }
    return "The desktop's shortcuts take keys only: " + listed(mice) + " cannot be bound there. " +
           "Choose a key, or bind one to the shortcut in the desktop's settings.";
}

std::optional<int> release_delay_ms(std::string_view entry_text) {
    const std::string_view text = trim_ascii_white_space(entry_text);
    // Digits only: no sign, no fraction; at most four of them before the range is even read.
    if (text.empty() || text.size() > 4 ||
        !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > MAX_RELEASE_DELAY_MS) {
        return std::nullopt;
    }
    return value;
}

std::string stored_hotkey_form(std::string_view entry_text) {
    return lower_ascii(trim_ascii_white_space(entry_text));
}

// Shared with the recording threads' posted results only through weak pointers: once the dialog closes, the
// state is gone and their results are dropped.
struct SettingsDialog::State {
    SettingsDialogHost host;
    std::unique_ptr<SettingsDialogView> view;
    platform::HotkeyBinding binding;
    // The sources of the recordings started, stopped when the dialog closes.
    std::vector<std::shared_ptr<platform::KeyEventSource>> recordings;

    void update_entry(int row, const std::string& key) {
        view->set_entry_text(row, key);
        view->set_record_button(row, RECORD_IDLE, true);
    }
};

SettingsDialog::SettingsDialog(SettingsDialogHost host, const OpenView& open_view)
    : state_(std::make_shared<State>()) {
    state_->host = std::move(host);
    if (state_->host.hotkey_binding) {
        state_->binding = state_->host.hotkey_binding();
    }
    const auto content = settings_dialog_content(state_->host.config(), state_->binding);
    // The commands reach this object, which outlives its view: the view is released only after close().
    SettingsDialogCommands commands{
        .record = [this](int row) { start_recording(row); },
        .save = [this] { save(); },
        .close_requested = [this] { close(); },
        .edited = [this] { refresh_typing_warning(); },
    };
    state_->view = open_view(content, std::move(commands));
}

SettingsDialog::~SettingsDialog() {
    close();
}

bool SettingsDialog::is_open() const {
    return state_ != nullptr;
}

void SettingsDialog::start_recording(int row) {
    if (!state_) {
        return;
    }
    state_->view->set_record_button(row, RECORD_BUSY, false);
    std::weak_ptr<State> dialog = state_;
    // The thread holds what it needs: the dialog may close, or the application move on, while it waits for
    // the user.
    std::shared_ptr<platform::KeyEventSource> source;
    try {
        source = state_->host.make_key_event_source();
    } catch (...) {
        // Told as a failed wait, on the thread, as the source's own failures are.
    }
    if (source) {
        std::erase_if(state_->recordings, [](const auto& recording) { return recording.use_count() == 1; });
        state_->recordings.push_back(source);
    }
    auto post_to_ui = state_->host.post_to_ui;
    state_->host.start_background_thread([dialog, row, source, post_to_ui] {
        try {
            if (!source) {
                throw std::runtime_error("no key events");
            }
            std::string key = record_hotkey(*source);
            post_to_ui(0ms, [dialog, row, key = std::move(key)] {
                if (const auto state = dialog.lock()) {
                    state->update_entry(row, key);
                }
            });
        } catch (...) {
            // No message: the button returns to idle and the entry keeps its text.
            post_to_ui(0ms, [dialog, row] {
                if (const auto state = dialog.lock()) {
                    state->view->set_record_button(row, RECORD_IDLE, true);
                }
            });
        }
    });
}

void SettingsDialog::save() {
    if (!state_) {
        return;
    }
    auto& view = *state_->view;
    auto& host = state_->host;
    const std::string hotkey = stored_hotkey_form(view.entry_text(TOGGLE_ROW));
    const std::string ptt_hotkey = stored_hotkey_form(view.entry_text(PTT_ROW));
    if (hotkey.empty()) {
        host.show_warning(view, "Error", "Toggle Hotkey is required.");
        return;
    }
    if (view.is_checked(PTT_MODE_CHECK_BOX) && ptt_hotkey.empty()) {
        host.show_warning(view, "Error", "PTT Hotkey is required when PTT mode is enabled.");
        return;
    }
    for (const std::string* entry : {&hotkey, &ptt_hotkey}) {
        if (const std::optional<std::string> refusal = hotkey_refusal(*entry)) {
            refuse(SettingsPage::Main, *refusal);
            return;
        }
    }
    const std::string mute_hotkey = stored_hotkey_form(view.entry_text(MUTE_ROW));
    const std::string unmute_hotkey = stored_hotkey_form(view.entry_text(UNMUTE_ROW));
    const std::string ptm_hotkey = stored_hotkey_form(view.entry_text(PTM_ROW));
    for (const std::string* entry : {&mute_hotkey, &unmute_hotkey, &ptm_hotkey}) {
        if (const std::optional<std::string> refusal = hotkey_refusal(*entry)) {
            refuse(SettingsPage::More, *refusal);
            return;
        }
    }
    const std::optional<int> delay = release_delay_ms(view.delay_text());
    if (!delay) {
        refuse(SettingsPage::More, "Release Delay must be a whole number of milliseconds from 0 to 2000.");
        return;
    }
    // Held together, one key would open and mute the microphones at once; in either mode, since the mode
    // may change later without this dialog.
    if (!ptm_hotkey.empty() && same_key_form(ptm_hotkey) == same_key_form(ptt_hotkey)) {
        refuse(SettingsPage::More, "Push-to-Mute Hotkey cannot be the PTT Hotkey.");
        return;
    }
    if (!mute_hotkey.empty() && same_key_form(mute_hotkey) == same_key_form(unmute_hotkey)) {
        refuse(SettingsPage::More, "Mute Hotkey and Unmute Hotkey cannot be the same.");
        return;
    }
    host.store_setting(settings_keys::HOTKEY, hotkey);
    host.store_setting(settings_keys::PTT_HOTKEY, ptt_hotkey);
    for (std::size_t box = 0; box < std::size(CHECK_BOX_KEYS); ++box) {
        host.store_setting(CHECK_BOX_KEYS[box], view.is_checked(static_cast<int>(box)));
    }
    // The optional settings join the record only once they differ from their defaults: a user who never
    // sets them keeps the record, and the file, as they were.
    const auto store_optional = [&host](std::string_view key, SettingsRecord value,
                                        const SettingsRecord& default_value) {
        if (value != default_value || host.config().contains(key)) {
            host.store_setting(key, std::move(value));
        }
    };
    store_optional(settings_keys::MUTE_HOTKEY, mute_hotkey, "");
    store_optional(settings_keys::UNMUTE_HOTKEY, unmute_hotkey, "");
    store_optional(settings_keys::PTM_HOTKEY, ptm_hotkey, "");
    store_optional(settings_keys::PTT_RELEASE_DELAY_MS, *delay, 0);
    store_optional(settings_keys::PTT_TAP_TOGGLES, view.is_checked(TAP_TOGGLES_CHECK_BOX), false);
    host.save_config();
    if (const std::optional<std::string> not_registered = host.apply_startup_setting()) {
        host.show_warning(view, "Run on Startup", *not_registered);
    }
    close();
}

void SettingsDialog::refuse(SettingsPage page, const std::string& text) {
    state_->view->show_page(page);
    state_->host.show_warning(*state_->view, "Error", text);
}

void SettingsDialog::show_binding(const platform::HotkeyBinding& binding) {
    if (!state_) {
        return;
    }
    state_->binding = binding;
    for (int row = 0; row < ROW_COUNT; ++row) {
        state_->view->set_hotkey_note(row, hotkey_note(binding, row, state_->host.config()));
    }
    refresh_typing_warning();
}

void SettingsDialog::refresh_typing_warning() {
    // A view may report edits while it is still being built, before it is ours.
    if (!state_ || !state_->view) {
        return;
    }
    auto& view = *state_->view;
    const platform::HotkeyPath path = state_->binding.path;
    const std::string toggle = view.entry_text(TOGGLE_ROW);
    const bool ptt_mode = view.is_checked(PTT_MODE_CHECK_BOX);
    const std::string ptt = ptt_mode ? view.entry_text(PTT_ROW) : std::string();
    view.set_typing_warning(
        joined(typing_warning(path, toggle, ptt, ptt_mode), mouse_button_warning(path, {toggle, ptt})));
    const std::string mute = view.entry_text(MUTE_ROW);
    const std::string unmute = view.entry_text(UNMUTE_ROW);
    const std::string ptm = view.entry_text(PTM_ROW);
    view.set_more_warning(
        joined(typing_warning(path, {mute, unmute, ptm}), mouse_button_warning(path, {mute, unmute, ptm})));
}

void SettingsDialog::close() {
    if (!state_) {
        return;
    }
    const auto state = std::move(state_);
    for (const auto& recording : state->recordings) {
        recording->stop();
    }
    state->view->close();
    // The view is released on a later turn of the loop, never inside the command that closed it.
    std::shared_ptr<SettingsDialogView> view = std::move(state->view);
    state->host.post_to_ui(0ms, [view = std::move(view)]() mutable { view.reset(); });
}

}  // namespace tarvik::ui
