#pragma once

#include <QPointer>
#include <vector>

#include "platform/linux/desktop/window_view_qt.h"
#include "ui/settings_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tarvik::platform {
class DialogKeyEvents;
}

namespace tarvik::platform::qt {

// The settings dialog: a window-modal dialog over the main window (which takes no input while it lives),
// laid out as ui::settings_dialog_layout says. Its close control runs close_requested; no key shortcuts.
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
    void close() override;

    QWidget* widget() const override;

  private:
    ui::SettingsDialogCommands commands_;
    // Deleted by close() on a later turn of the loop, or with its owner: the pointer then reads null.
    QPointer<QWidget> window_;
    std::vector<QLineEdit*> entries_;
    std::vector<QPushButton*> record_buttons_;
    std::vector<QCheckBox*> check_boxes_;
    std::vector<QLabel*> notes_;
    QLabel* typing_warning_ = nullptr;
};

}  // namespace tarvik::platform::qt
