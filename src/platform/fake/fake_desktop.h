#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/fake/fake_ui_loop.h"

namespace tarvik::fake {

// Views that remember what they were told, and a desktop that keeps a pointer to each view it made so the
// test can look at them and press their buttons.
class FakeMainWindow final : public ui::MainWindowView {
  public:
    void set_status(const std::string& text, std::optional<ui::Rgb> color) override {
        status = text;
        status_color = color;
    }
    void set_info(const std::string& text) override { info = text; }
    void set_info_tooltip(const std::string& text) override { info_tooltip = text; }
    void set_binding_note(const ui::BindingNote& note) override { binding_note = note; }
    void hide() override { visible = false; }
    void minimize() override { minimized = true; }
    void show_and_raise() override {
        visible = true;
        ++raises;
    }

    ui::MainWindowContent content;
    ui::MainWindowCommands commands;
    std::string status;
    std::optional<ui::Rgb> status_color;
    std::string info;
    std::string info_tooltip;
    ui::BindingNote binding_note;
    bool visible = false;
    bool minimized = false;  // stays visible: in the taskbar
    // Counts every show_and_raise(), also when the window is already visible; hide() does not
    // reset it.
    int raises = 0;
};

class FakeTray final : public ui::TrayView {
  public:
    void set_image(const ui::RgbImage& new_image) override { images.push_back(new_image); }
    void remove_before_exit() override { ++removals; }

    ui::TrayContent content;
    std::vector<ui::RgbImage> images;
    int removals = 0;
};

class FakeOsd final : public ui::OsdView {
  public:
    // Being open is the same as being alive: construction raises the shared counter and
    // destruction lowers it. Copying is deleted because a copy would lower the counter without
    // having raised it.
    FakeOsd(ui::OsdContent shown, int& open_count) : content(std::move(shown)), open_count_(open_count) {
        ++open_count_;
    }
    ~FakeOsd() override { --open_count_; }
    FakeOsd(const FakeOsd&) = delete;
    FakeOsd& operator=(const FakeOsd&) = delete;

    ui::OsdContent content;

  private:
    // Refers to the desktop's open_osds, so the desktop must outlive every OSD it opened.
    int& open_count_;
};

class FakeSettingsDialog final : public ui::SettingsDialogView {
  public:
    std::string entry_text(int row) override { return entries.at(static_cast<std::size_t>(row)); }
    void set_entry_text(int row, const std::string& text) override {
        entries.at(static_cast<std::size_t>(row)) = text;
    }
    void set_record_button(int row, const std::string& text, bool enabled) override {
        record_buttons.at(static_cast<std::size_t>(row)) = {text, enabled};
    }
    bool is_checked(int check_box) override { return checks.at(static_cast<std::size_t>(check_box)); }
    void set_hotkey_note(int row, const std::string& text) override {
        notes.at(static_cast<std::size_t>(row)) = text;
    }
    void set_typing_warning(const std::string& text) override { typing_warning = text; }
    void set_more_warning(const std::string& text) override { more_warning = text; }
    std::string delay_text() override { return delay; }
    void show_page(ui::SettingsPage shown) override { page = shown; }
    void close() override { closed = true; }

    ui::SettingsDialogContent content;
    ui::SettingsDialogCommands commands;
    std::vector<std::string> entries;
    std::vector<std::pair<std::string, bool>> record_buttons;
    std::vector<bool> checks;
    std::vector<std::string> notes;
    std::string typing_warning;
    std::string more_warning;
    std::string delay;
    ui::SettingsPage page = ui::SettingsPage::Main;
    bool closed = false;
};

class FakeProgressWindow final : public ui::ProgressWindowView {
  public:
    void set_progress(int value, const std::string& text) override {
        // Updates after closing are dropped. With 40 set, then close(), then 50, values still ends
        // with 40.
        if (!closed) {
            values.push_back(value);
            texts.push_back(text);
        }
    }
    void close() override { closed = true; }

    ui::ProgressWindowContent content;
    std::vector<int> values;
    std::vector<std::string> texts;
    bool closed = false;  // by close(), or by the user's close button
};

struct ShownBox {
    platform::BoxKind kind;
    // Kept for comparing identity and never dereferenced here; the window may be gone by the time
    // a test looks.
    const ui::WindowView* owner;
    std::string title;
    std::string text;
};

class FakeMessageBoxes final : public platform::MessageBoxes {
  public:
    platform::BoxAnswer show(platform::BoxKind kind, const ui::WindowView* owner, const std::string& title,
                             const std::string& text) override {
        // Returns at once instead of waiting for a user. The same answer is given to every box
        // until the test changes it.
        shown.push_back({kind, owner, title, text});
        return answer;
    }

    std::vector<ShownBox> shown;
    platform::BoxAnswer answer = platform::BoxAnswer::Ok;
};

class FakeDesktop final : public platform::Desktop {
  public:
    platform::UiLoop& ui_loop() override { return loop; }
    platform::MessageBoxes& message_boxes() override { return boxes; }

    std::unique_ptr<ui::MainWindowView> make_main_window(const ui::MainWindowContent& content,
                                                         ui::MainWindowCommands commands) override {
        auto window = std::make_unique<FakeMainWindow>();
        window->content = content;
        window->commands = std::move(commands);
        main_window = window.get();
        return window;
    }
    std::unique_ptr<ui::TrayView> make_tray(ui::TrayContent content) override {
        auto made = std::make_unique<FakeTray>();
        made->content = std::move(content);
        tray = made.get();
        return made;
    }
    bool has_system_tray() override { return system_tray; }
    ui::ScreenInfo primary_screen() override { return screen; }
    std::unique_ptr<ui::OsdView> open_osd(const ui::OsdContent& content) override {
        osd_contents.push_back(content);
        return std::make_unique<FakeOsd>(content, open_osds);
    }
    std::unique_ptr<ui::SettingsDialogView> open_settings_dialog(
        ui::MainWindowView& owner, const ui::SettingsDialogContent& content,
        ui::SettingsDialogCommands commands) override {
        auto dialog = std::make_unique<FakeSettingsDialog>();
        dialog->content = content;
        dialog->commands = std::move(commands);
        for (const auto* rows : {&content.hotkey_rows, &content.more.hotkey_rows}) {
            for (const auto& row : *rows) {
                dialog->entries.push_back(row.text);
                dialog->notes.push_back(row.note);
                dialog->record_buttons.emplace_back(content.record_button, true);
            }
        }
        for (const auto& box : content.check_boxes) {
            dialog->checks.push_back(box.checked);
        }
        dialog->checks.push_back(content.more.tap_toggles.checked);
        dialog->typing_warning = content.typing_warning;
        dialog->more_warning = content.more.warning;
        dialog->delay = content.more.delay_text;
        dialog_owner = &owner;
        settings_dialog = dialog.get();
        return dialog;
    }

    std::unique_ptr<ui::ProgressWindowView> open_progress_window(
        ui::MainWindowView& owner, const ui::ProgressWindowContent& content) override {
        auto window = std::make_unique<FakeProgressWindow>();
        window->content = content;
        progress_owner = &owner;
        // Appended rather than overwritten, so a test can tell a second download's window from the
        // first. A pointer dangles once the caller has destroyed its window.
        progress_windows.push_back(window.get());
        return window;
    }

    FakeUiLoop loop;
    FakeMessageBoxes boxes;
    ui::ScreenInfo screen{{800, 600}, 1.0};
    FakeMainWindow* main_window = nullptr;
    FakeTray* tray = nullptr;
    bool system_tray = true;
    std::vector<ui::OsdContent> osd_contents;
    int open_osds = 0;
    FakeSettingsDialog* settings_dialog = nullptr;
    const ui::MainWindowView* dialog_owner = nullptr;
    std::vector<FakeProgressWindow*> progress_windows;
    const ui::MainWindowView* progress_owner = nullptr;
};

}  // namespace tarvik::fake
