#pragma once

#include <QPointer>
#include <vector>

#include "platform/linux/desktop/window_view_qt.h"
#include "ui/settings_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class QWidget;

namespace tarvik::platform {
class DialogKeyEvents;
}

namespace tarvik::platform::qt {

// The settings dialog: a window-modal dialog over the main window (which takes no input while it lives),
// laid out as ui::settings_dialog_layout says, its two pages stacked in the one window (objects "mainPage"
// and "morePage"). Its close control runs close_requested; no key shortcuts.
// With `key_events`, which must outlive it, it hands every key that it gets to them as well.
class QtSettingsDialog final : public ui::SettingsDialogView, public QtWindowView {
  public:
    QtSettingsDialog(QWidget& owner, const ui::SettingsDialogContent& content,
                     ui::SettingsDialogCommands commands, DialogKeyEvents* key_events = nullptr);
    ~QtSettingsDialog() override;

    QtSettingsDialog(const QtSettingsDialog&) = delete;
    QtSettingsDialog& operator=(const QtSettingsDialog&) = delete;

    std::string entry_text(int row) override;
    void set_entry_text(int row, const std::string& text) override;
    void set_record_button(int row, const std::string& text, bool enabled) override;
    bool is_checked(int check_box) override;
    void set_hotkey_note(int row, const std::string& text) override;
    void set_typing_warning(const std::string& text) override;
    void set_more_warning(const std::string& text) override;
    std::string delay_text() override;
    void show_page(ui::SettingsPage page) override;
    void close() override;

    QWidget* widget() const override;

  private:
    void add_hotkey_row(QVBoxLayout& column, const ui::HotkeyRowContent& row, const std::string& record_text);
    QLabel* add_warning(QVBoxLayout& column, const char* name, const ui::SettingsDialogContent& content,
                        const std::string& text);

    ui::SettingsDialogCommands commands_;
    // Deleted by close() on a later turn of the loop, or with its owner: the pointer then reads null.
    QPointer<QWidget> window_;
    std::vector<QLineEdit*> entries_;
    std::vector<QPushButton*> record_buttons_;
    std::vector<QCheckBox*> check_boxes_;
    std::vector<QLabel*> notes_;
    QLabel* typing_warning_ = nullptr;
    QLabel* more_warning_ = nullptr;
    QLineEdit* delay_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QPushButton* more_button_ = nullptr;
};

}  // namespace tarvik::platform::qt
