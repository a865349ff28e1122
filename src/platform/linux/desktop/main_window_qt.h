#pragma once

#include <QPalette>
#include <memory>

#include "platform/linux/desktop/window_view_qt.h"
#include "ui/main_window.h"

class QLabel;
class QWidget;

namespace tarvik::platform::qt {

// The main window: a fixed 360 x 330 inner area laid out as ui::main_window_layout says. Closing it runs
// close_requested instead (the core hides it in the tray).
class QtMainWindow final : public ui::MainWindowView, public QtWindowView {
  public:
    QtMainWindow(const ui::MainWindowContent& content, ui::MainWindowCommands commands);
    ~QtMainWindow() override;

    QtMainWindow(const QtMainWindow&) = delete;
    QtMainWindow& operator=(const QtMainWindow&) = delete;

    void set_status(const std::string& text, std::optional<ui::Rgb> color) override;
    void set_info(const std::string& text) override;
    void set_info_tooltip(const std::string& text) override;
    void set_binding_note(const ui::BindingNote& note) override;
    void hide() override;
    void minimize() override;
    void show_and_raise() override;

    QWidget* widget() const override;

  private:
    ui::MainWindowCommands commands_;
    std::unique_ptr<QWidget> window_;
    QLabel* status_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* binding_note_ = nullptr;
    QPalette status_theme_palette_;
};

}  // namespace tarvik::platform::qt
