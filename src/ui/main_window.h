#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/mute_state.h"
#include "common/settings_record.h"
#include "platform/global_shortcuts.h"
#include "ui/color.h"
#include "ui/font.h"
#include "ui/window_view.h"

namespace tarvik::ui {

// The main window's fixed look. Sizes are pixels at 96 DPI; each platform scales them to the display.
namespace main_window_layout {
inline constexpr Size CLIENT_SIZE{360, 330};  // the inner area, without title bar and frame
inline constexpr int MARGIN_LEFT_RIGHT = 30;
inline constexpr int MARGIN_TOP_BOTTOM = 25;
inline constexpr int STATUS_LABEL_GAP_BELOW = 8;   // between the status text and the info line
inline constexpr int BINDING_NOTE_GAP_ABOVE = 4;   // between the info line and the note on the hotkeys' path
inline constexpr int STATUS_BLOCK_GAP_BELOW = 15;  // below the status block; a stretching spacer follows
inline constexpr int BUTTON_ROW_GAP_ABOVE = 10;
inline constexpr int BUTTON_GAP = 10;  // between "Settings" and "Exit", which share the rest of the row
inline constexpr int CHECK_UPDATES_GAP_ABOVE = 8;
inline constexpr int VERSION_GAP_ABOVE = 6;

inline constexpr FontSpec HEADER_FONT{UI_FONT_FAMILY, 22, true};       // the status text
inline constexpr FontSpec SUB_HEADER_FONT{UI_FONT_FAMILY, 10, false};  // the info line
inline constexpr FontSpec BINDING_NOTE_FONT{UI_FONT_FAMILY, 9, false};
inline constexpr FontSpec BIG_BUTTON_FONT{UI_FONT_FAMILY, 10, false};  // all three buttons
inline constexpr Padding BIG_BUTTON_PADDING{10, 6};
}  // namespace main_window_layout

// Everything the main window shows when it is built.
struct MainWindowContent {
    std::string title;
    std::string initial_status;  // in the theme's ordinary text colour
    std::string settings_button;
    std::string exit_button;
    std::string check_updates_button;
    std::string version_line;
    Rgb info_color;
    Rgb version_color;
};

// The window's commands, run on the UI thread.
struct MainWindowCommands {
    std::function<void()> close_requested;  // the title bar's close button, Alt+F4
    std::function<void()> open_settings;
    std::function<void()> exit;
    std::function<void()> check_for_updates;
};

// What the main window says about the desktop's part in the hotkeys; nothing where the program reads the
// keyboard itself.
struct BindingNote {
    std::string text;
    Rgb color;
    std::string tooltip;

    bool operator==(const BindingNote&) const = default;
};

// The main window as the platform draws it: fixed size, dark theme, not resizable. UI thread only.
class MainWindowView : public WindowView {
  public:
    // `color` nothing means the theme's ordinary text colour.
    virtual void set_status(const std::string& text, std::optional<Rgb> color) = 0;
    virtual void set_info(const std::string& text) = 0;
    // The info line's tooltip; an empty text means none.
    virtual void set_info_tooltip(const std::string& text) = 0;
    // The line under the info line that says how the hotkeys reach the program, centred and wrapped to the
    // window's width; an empty text hides it and gives its height back to the spacer.
    virtual void set_binding_note(const BindingNote& note) = 0;
    // Leaves the screen and the taskbar; the process goes on.
    virtual void hide() = 0;
    // Minimised to the taskbar or the desktop's window list, where the user can bring it back without a tray.
    virtual void minimize() = 0;
    // Visible in its normal state (from hidden or minimised), then raised above the other windows.
    virtual void show_and_raise() = 0;
};

MainWindowContent main_window_content();

// Shown at start when "Start Minimized" is on but the desktop has no system tray to start in.
inline constexpr std::string_view NO_TRAY_TITLE = "No System Tray";
inline constexpr std::string_view NO_TRAY_TEXT =
    "No system tray is available: Tarvik shows its window instead of starting minimized, and closing the "
    "window minimizes it. Exit ends the program.";

// The window once the control loop has ended: the hotkeys and the command line no longer change anything.
inline constexpr std::string_view LOOP_ENDED_STATUS = "STOPPED";
inline constexpr std::string_view LOOP_ENDED_NOTE =
    "The mute control has stopped: restart Tarvik to control the microphones";
inline constexpr std::string_view LOOP_ENDED_TOOLTIP =
    "The control loop ended after a failure (the crash log has it). The microphones keep the state they had; "
    "neither the hotkeys nor the command line change them until Tarvik starts again.";

struct StatusDisplay {
    std::string text;
    Rgb color;
};

// "MUTED 🔴" in red or "UNMUTED 🟢" in green. The on-screen display shares the texts.
StatusDisplay status_display(MuteState state);

// "Toggle: {hotkey} | PTT: OFF", or in push-to-talk mode "Toggle: {hotkey} [OPEN|PTT READY] | PTT: {ptt}",
// the hotkeys in upper case. Reads the stored values as they are. Then, each only once set, "| Mute: {key}",
// "| Unmute: {key}", "| Push-to-mute: {key}" and, in push-to-talk mode, "| Delay: {ms} ms" and "| Tap
// toggles".
std::string info_line(const SettingsRecord& config, bool manual_open_mic);

// Every hotkey and push-to-talk option, one a line, once an optional one is set; nothing before that.
std::string info_tooltip(const SettingsRecord& config);

// On the desktop's shortcuts, "Toggle: F9 | PTT: V (set by the desktop)" with the desktop's own key
// descriptions (the push-to-talk part only in push-to-talk mode); on the X11-only fallback, that the hotkeys
// work only while an X11 window has the focus; otherwise nothing.
BindingNote binding_note(const platform::HotkeyBinding& binding, const SettingsRecord& config);

// The command line cannot reach this instance (its control could not be offered): short, orange, with the
// platform's one line about why in the tooltip.
BindingNote control_unavailable_note(std::string_view reason);

// Upper case as people read it: ASCII and the accented Latin letters (the hotkey grammar is ASCII, so others
// are rare and kept as they are).
std::string to_upper_text(std::string_view text);

// What the main window does; its view is made by the platform. UI thread only.
class MainWindowPresenter {
  public:
    explicit MainWindowPresenter(MainWindowView& view) : view_(view) {}

    void show_state(MuteState state);
    // Also redraws the binding note, whose push-to-talk part follows the mode.
    void update_info(const SettingsRecord& config, bool manual_open_mic);
    void show_binding(const platform::HotkeyBinding& binding, const SettingsRecord& config);
    // The command line cannot reach this instance: `warning` takes the binding note's line from now on.
    void show_control_warning(BindingNote warning);
    // The control loop has ended for good: nothing applies the state shown any more, so the status says so
    // in place of it, and the note's line says what that means. Later states are not shown.
    void show_loop_ended();
    void minimize_to_tray() { view_.hide(); }
    void minimize() { view_.minimize(); }
    void restore_window() { view_.show_and_raise(); }

    MainWindowView& view() { return view_; }
    // The desktop's latest answer about the hotkeys, for a settings dialog opened later.
    const platform::HotkeyBinding& binding() const { return binding_; }

  private:
    // What the note's line shows: a warning over the binding's note.
    BindingNote note(const SettingsRecord& config) const;

    MainWindowView& view_;
    platform::HotkeyBinding binding_;
    std::optional<BindingNote> warning_;
    bool loop_ended_ = false;
};

}  // namespace tarvik::ui
