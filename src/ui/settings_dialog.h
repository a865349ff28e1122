#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_keys.h"
#include "common/settings_record.h"
#include "platform/global_shortcuts.h"
#include "platform/key_event_source.h"
#include "ui/color.h"
#include "ui/font.h"
#include "ui/post_to_ui.h"
#include "ui/window_view.h"

namespace tarvik::ui {

// The dialog's fixed look. Sizes are pixels at 96 DPI; each platform scales them to the display.
namespace settings_dialog_layout {
inline constexpr Size WINDOW_SIZE{450, 550};  // resizable; the content keeps its margins
inline constexpr int MARGIN = 30;             // on all four sides of the content area
inline constexpr FontSpec HEADING_FONT{UI_FONT_FAMILY, 12, true};
inline constexpr int FIRST_HEADING_GAP_ABOVE = 0;
inline constexpr int HEADING_GAP_BELOW = 10;
inline constexpr int SECOND_HEADING_GAP_ABOVE = 20;
inline constexpr int ROW_GAP = 8;                 // above and below each hotkey row
inline constexpr int ROW_LABEL_WIDTH_CHARS = 15;  // in average characters of the label font
inline constexpr FontSpec ENTRY_FONT{UI_FONT_FAMILY, 10, false};
inline constexpr int ENTRY_GAP_RIGHT = 10;
inline constexpr int RECORD_BUTTON_WIDTH_CHARS = 10;
// Under a row's entry, level with it: what the desktop bound for the row. Hidden while empty.
inline constexpr FontSpec NOTE_FONT{UI_FONT_FAMILY, 9, false};
// Below the rows, across the width, wrapped: the warning about a bound key that types. Hidden while empty.
inline constexpr int WARNING_GAP_ABOVE = 4;
inline constexpr int CHECK_BOX_GAP = 3;     // above and below each check box
inline constexpr int SAVE_BUTTON_GAP = 20;  // above and below "Save & Apply", which spans the width
// The button to the second page sits at the right end of the "Options" heading's line, as wide as a record
// button and centred on the heading, so that nothing of the first page moves.
inline constexpr int MORE_BUTTON_WIDTH_CHARS = RECORD_BUTTON_WIDTH_CHARS;
// The second page fills the same window with the same margins, headings, rows and gaps; its delay row is a
// label, a short entry and the unit after it.
inline constexpr int DELAY_ENTRY_WIDTH_CHARS = 8;
inline constexpr int UNIT_GAP_LEFT = 8;
}  // namespace settings_dialog_layout

struct HotkeyRowContent {
    std::string label;
    std::string text;  // the entry's text when the dialog opens
    std::string note;  // the desktop's binding for the row; empty where it has none to tell
};

struct CheckBoxContent {
    std::string label;
    bool checked = false;
};

// The dialog's two pages, in the same window: the first one opens; "More…" leads to the second and its "Back"
// returns. Saving is the first page's "Save & Apply", for both.
enum class SettingsPage { Main, More };

// The second page, top down: its heading, its hotkey rows (as the first page's), a warning under them, the
// push-to-talk heading, the release delay (label, entry, unit), one check box, and "Back" stretched across.
struct MorePageContent {
    std::string heading;
    std::vector<HotkeyRowContent> hotkey_rows;
    std::string warning;  // as the first page's typing warning; empty: hidden
    std::string ptt_heading;
    std::string delay_label;
    std::string delay_text;
    std::string delay_unit;
    CheckBoxContent tap_toggles;
    std::string back_button;
};

// Everything the dialog shows when it opens, top down: the first heading, the hotkey rows (each a label, an
// entry and a record button), the second heading with the button to the second page at its right, the check
// boxes, the save button stretched across; then the second page.
struct SettingsDialogContent {
    std::string title;
    std::string hotkeys_heading;
    std::vector<HotkeyRowContent> hotkey_rows;
    std::string record_button;   // the idle text of every row's record button
    std::string typing_warning;  // under the rows, in the warning colour; empty: hidden
    Rgb warning_color;
    std::string options_heading;
    std::vector<CheckBoxContent> check_boxes;
    std::string save_button;
    std::string more_button;
    MorePageContent more;
};

// The dialog's commands, run on the UI thread. Keys are the platform window's: where Enter saves, it runs
// `save` only while no row is recording; where Escape closes, it runs `close_requested`.
struct SettingsDialogCommands {
    std::function<void(int row)> record;
    std::function<void()> save;
    std::function<void()> close_requested;  // the window's own close control
    // An entry's text or a check box changed, by the user or not.
    std::function<void()> edited;
};

// The dialog as the platform draws it: owned by the main window (stays in front of it), holding the
// application's input grab while it exists, dark theme. UI thread only. Rows are numbered over both pages,
// the first page's first (0-1, then 2-4), and so are check boxes (0-4, then 5). The view turns the pages
// itself, on its "More…" and "Back" buttons; the window keeps its size.
class SettingsDialogView : public WindowView {
  public:
    virtual std::string entry_text(int row) = 0;
    virtual void set_entry_text(int row, const std::string& text) = 0;
    virtual void set_record_button(int row, const std::string& text, bool enabled) = 0;
    virtual bool is_checked(int check_box) = 0;
    virtual void set_hotkey_note(int row, const std::string& text) = 0;
    virtual void set_typing_warning(const std::string& text) = 0;
    virtual void set_more_warning(const std::string& text) = 0;
    virtual std::string delay_text() = 0;
    virtual void show_page(SettingsPage page) = 0;
    // Destroys the window and ends its grab. Nothing is called on the object afterwards but its destructor,
    // which runs later, outside the command that closed it.
    virtual void close() = 0;
};

// What the dialog needs of the application.
struct SettingsDialogHost {
    std::function<const SettingsRecord&()> config;  // UI thread; the application's record
    // Replaces one value in place under the record's lock (the key keeps its position).
    std::function<void(std::string_view key, SettingsRecord value)> store_setting;
    std::function<void()> save_config;
    // Nothing, or the text that says why the program was not set to start at login.
    std::function<std::optional<std::string>()> apply_startup_setting;
    // A modal warning box owned by the dialog; returns when the user closed it.
    std::function<void(const WindowView& owner, const std::string& title, const std::string& text)>
        show_warning;
    // A background thread that never keeps the process alive and is never joined.
    std::function<void(std::function<void()> body)> start_background_thread;
    // One per recording, made on the UI thread: the recording thread reads a key combination from it, and
    // the dialog stops it when it closes, so that no recording outlives its dialog.
    std::function<std::shared_ptr<platform::KeyEventSource>()> make_key_event_source;
    PostToUi post_to_ui;
    // What the desktop made of the hotkeys when the dialog opens; null where the program reads the keyboard
    // itself. Later changes come through SettingsDialog::show_binding.
    std::function<platform::HotkeyBinding()> hotkey_binding;
};

// The settings keys behind the two rows and the five check boxes, in the dialog's order.
inline constexpr std::string_view HOTKEY_ROW_KEYS[] = {settings_keys::HOTKEY, settings_keys::PTT_HOTKEY};
inline constexpr std::string_view CHECK_BOX_KEYS[] = {settings_keys::PTT_MODE, settings_keys::PLAY_SOUNDS,
                                                      settings_keys::SHOW_OSD, settings_keys::RUN_ON_STARTUP,
                                                      settings_keys::START_MINIMIZED};
// The second page's rows, numbered on after the first page's, and its check box.
inline constexpr std::string_view MORE_HOTKEY_ROW_KEYS[] = {
    settings_keys::MUTE_HOTKEY, settings_keys::UNMUTE_HOTKEY, settings_keys::PTM_HOTKEY};
inline constexpr int FIRST_MORE_ROW = 2;
inline constexpr int TAP_TOGGLES_CHECK_BOX = 5;
inline constexpr int MAX_RELEASE_DELAY_MS = 2000;

SettingsDialogContent settings_dialog_content(const SettingsRecord& config,
                                              const platform::HotkeyBinding& binding = {});

// On the desktop's shortcuts, "Bound by the desktop: F9" with the desktop's description of the row's key,
// or that it bound none yet; empty elsewhere, and for the push-to-talk row while the stored mode is off
// (the desktop holds no key for it then).
std::string hotkey_note(const platform::HotkeyBinding& binding, int row, const SettingsRecord& config);

// On the desktop's shortcuts, a warning when a hotkey the desktop would bind types text (the push-to-talk
// key only with push-to-talk mode ticked): the desktop takes that key from every other application. Empty
// when there is nothing to warn about.
std::string typing_warning(platform::HotkeyPath path, std::string_view toggle_entry,
                           std::string_view ptt_entry, bool ptt_mode_ticked);

// The same for the second page's keys (mute, unmute, push-to-mute), each named once.
std::string typing_warning(platform::HotkeyPath path, const std::vector<std::string_view>& bound_entries);

// On the desktop's shortcuts, that the mouse buttons among the entries cannot be bound there: the desktop's
// shortcuts are keys. Empty when no entry names one, and elsewhere.
std::string mouse_button_warning(platform::HotkeyPath path, const std::vector<std::string_view>& entries);

// The release delay as typed: a whole number of milliseconds, 0 to MAX_RELEASE_DELAY_MS, white space around
// it allowed; nothing for anything else.
std::optional<int> release_delay_ms(std::string_view entry_text);

// Trims white space at both ends and lower-cases: the form a hotkey is stored in.
std::string stored_hotkey_form(std::string_view entry_text);

// One open settings dialog. Made by "Settings" on the UI thread; every method runs there. Closing the dialog
// (a save included) stops its recordings: their threads let the keyboard go and end, nothing they read
// reaches this dialog or one opened later.
class SettingsDialog {
  public:
    using OpenView = std::function<std::unique_ptr<SettingsDialogView>(const SettingsDialogContent&,
                                                                       SettingsDialogCommands)>;

    SettingsDialog(SettingsDialogHost host, const OpenView& open_view);
    ~SettingsDialog();
    SettingsDialog(const SettingsDialog&) = delete;
    SettingsDialog& operator=(const SettingsDialog&) = delete;

    bool is_open() const;

    void start_recording(int row);
    void save();
    // A change of what the desktop bound, while the dialog is open.
    void show_binding(const platform::HotkeyBinding& binding);
    // Drops every edit, a recorded hotkey included.
    void close();

  private:
    void refresh_typing_warning();
    // A refusal of the save: the page with the field at fault, then the warning.
    void refuse(SettingsPage page, const std::string& text);

    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tarvik::ui
