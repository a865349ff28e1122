#pragma once

#include <QPointer>
#include <string>

#include "platform/linux/desktop/window_view_qt.h"
#include "ui/progress_window.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace tarvik::platform::qt {

// The update download's progress window: a fixed-size, window-modal dialog over the main window (which takes
// no input while it is open; the tray menu stays usable), laid out as ui::progress_window_layout says. Its
// title bar's close button closes it for good; there is no cancel.
class QtProgressWindow final : public ui::ProgressWindowView, public QtWindowView {
  public:
    QtProgressWindow(QWidget& owner, const ui::ProgressWindowContent& content);
    ~QtProgressWindow() override;

    QtProgressWindow(const QtProgressWindow&) = delete;
    QtProgressWindow& operator=(const QtProgressWindow&) = delete;

    void set_progress(int value, const std::string& text) override;
    void close() override;

    QWidget* widget() const override;

  private:
    // All deleted with the window, by close() on a later turn of the loop or with its owner: the pointers
    // then read null and every call does nothing.
    QPointer<QWidget> window_;
    QPointer<QProgressBar> bar_;
    QPointer<QLabel> percentage_;
};

}  // namespace tarvik::platform::qt
