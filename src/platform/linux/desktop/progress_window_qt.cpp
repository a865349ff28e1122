#include "platform/linux/desktop/progress_window_qt.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <utility>

#include "platform/linux/desktop/qt_conversions.h"

namespace tarvik::platform::qt {
namespace {

namespace layout = ui::progress_window_layout;

// A plain QWidget with the dialog flag rather than a QDialog, which would close on Escape. The title bar's
// close button ends the window the same way close() does.
class ProgressDialogWindow final : public QWidget {
  public:
    ProgressDialogWindow(QWidget& owner, std::function<void()> on_close)
        : QWidget(&owner, Qt::Dialog), on_close_(std::move(on_close)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        on_close_();
    }

  private:
    std::function<void()> on_close_;
};

}  // namespace

QtProgressWindow::QtProgressWindow(QWidget& owner, const ui::ProgressWindowContent& content)
    : window_(new ProgressDialogWindow(owner, [this] { close(); })) {
    window_->setWindowTitle(to_qstring(content.title));
    // Window-modal: the main window takes no input, while the tray menu (Show, Exit) still works.
    window_->setWindowModality(Qt::WindowModal);
    window_->setFixedSize(layout::WINDOW_SIZE.width, layout::WINDOW_SIZE.height);

    auto* column = new QVBoxLayout(window_);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    auto* label = new QLabel(to_qstring(content.label));
    label->setFont(to_qfont(layout::LABEL_FONT));
    column->addSpacing(layout::LABEL_GAP_ABOVE);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addSpacing(layout::LABEL_GAP_BELOW);

    bar_ = new QProgressBar;
    bar_->setRange(0, layout::BAR_MAXIMUM);
    bar_->setValue(0);
    // The percentage has its own label below the bar.
    bar_->setTextVisible(false);
    bar_->setFixedWidth(layout::BAR_LENGTH);
    column->addSpacing(layout::BAR_GAP);
    column->addWidget(bar_, 0, Qt::AlignHCenter);
    column->addSpacing(layout::BAR_GAP);

    percentage_ = new QLabel(to_qstring(content.initial_percentage));
    QPalette palette = percentage_->palette();
    palette.setColor(QPalette::WindowText, to_qcolor(content.percentage_color));
    percentage_->setPalette(palette);
    column->addWidget(percentage_, 0, Qt::AlignHCenter);
    // The leftover height stays empty at the bottom.
    column->addStretch(1);

    window_->show();
}

QtProgressWindow::~QtProgressWindow() {
    delete window_.data();
}

void QtProgressWindow::set_progress(int value, const std::string& text) {
    if (window_ == nullptr || window_->isHidden()) {
        return;
    }
    // A total that undercounts the body gives more than 100; the bar stops at its end, the label does not.
    bar_->setValue(std::clamp(value, 0, layout::BAR_MAXIMUM));
    percentage_->setText(to_qstring(text));
}

void QtProgressWindow::close() {
    if (window_ == nullptr || window_->isHidden()) {
        return;
    }
    // Hidden now, which ends the modality; deleted once the event that asked for it is over.
    window_->hide();
    window_->deleteLater();
}

QWidget* QtProgressWindow::widget() const {
    return window_.data();
}

}  // namespace tarvik::platform::qt
