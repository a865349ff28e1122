#include "ui/settings_dialog.h"

#include <array>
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
    return content;
}

std::string hotkey_note(const platform::HotkeyBinding& binding, int row, const SettingsRecord& config) {
    if (binding.path != platform::HotkeyPath::DesktopShortcuts) {
        return {};
    }
    if (row == PTT_ROW && !is_on(config, settings_keys::PTT_MODE)) {
        return {};
    }
    const std::string& trigger = row == TOGGLE_ROW ? binding.toggle_trigger : binding.ptt_trigger;
    return "Bound by the desktop: " + (trigger.empty() ? std::string("no key yet") : trigger);
}

std::string typing_warning(platform::HotkeyPath path, std::string_view toggle_entry,
                           std::string_view ptt_entry, bool ptt_mode_ticked) {
    if (path != platform::HotkeyPath::DesktopShortcuts) {
        return {};
    }
    std::vector<std::string> typing;
    if (hotkey_types_text(toggle_entry)) {
        typing.push_back(shown_key(toggle_entry));
    }
    if (ptt_mode_ticked && hotkey_types_text(ptt_entry) &&
        normalize_hotkey(ptt_entry) != normalize_hotkey(toggle_entry)) {
        typing.push_back(shown_key(ptt_entry));
    }
    if (typing.empty()) {
        return {};
    }
    std::string warning = "While Tarvik runs, the desktop takes ";
    warning += typing[0];
    if (typing.size() > 1) {
        warning += " and ";
        warning += typing[1];
    }
    warning += typing.size() > 1 ? " away from other applications: they cannot be typed there. "
                                 : " away from other applications: it cannot be typed there. ";
    warning +=
        "A key that types nothing works better, such as F13\u2013F24, Pause or Scroll Lock, or a combination "
        "with Ctrl or Alt.";
    return warning;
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
            host.show_warning(view, "Error", *refusal);
            return;
        }
    }
    host.store_setting(settings_keys::HOTKEY, hotkey);
    host.store_setting(settings_keys::PTT_HOTKEY, ptt_hotkey);
    for (std::size_t box = 0; box < std::size(CHECK_BOX_KEYS); ++box) {
        host.store_setting(CHECK_BOX_KEYS[box], view.is_checked(static_cast<int>(box)));
    }
    host.save_config();
    if (const std::optional<std::string> not_registered = host.apply_startup_setting()) {
        host.show_warning(view, "Run on Startup", *not_registered);
    }
    close();
}

void SettingsDialog::show_binding(const platform::HotkeyBinding& binding) {
    if (!state_) {
        return;
    }
    state_->binding = binding;
    for (int row = 0; row < static_cast<int>(ROW_LABELS.size()); ++row) {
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
    view.set_typing_warning(typing_warning(state_->binding.path, view.entry_text(TOGGLE_ROW),
                                           view.entry_text(PTT_ROW), view.is_checked(PTT_MODE_CHECK_BOX)));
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
