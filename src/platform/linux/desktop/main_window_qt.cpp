#include "platform/linux/desktop/main_window_qt.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <utility>

#include "platform/linux/desktop/padded_button_qt.h"
#include "platform/linux/desktop/qt_conversions.h"

namespace tarvik::platform::qt {
namespace {

namespace layout = ui::main_window_layout;

// A window whose close request (title bar, Alt+F4) goes to a command instead of closing it.
class CloseRequestingWidget final : public QWidget {
  public:
    explicit CloseRequestingWidget(std::function<void()> on_close) : on_close_(std::move(on_close)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (on_close_) {
            on_close_();
        }
    }

  private:
    std::function<void()> on_close_;
};

void set_text_color(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    widget.setPalette(palette);
}

QLabel* add_label(QVBoxLayout& column, const std::string& text, const QString& name) {
    auto* label = new QLabel(to_qstring(text));
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    column.addWidget(label);
    return label;
}

PaddedButton* make_big_button(const std::string& text, const QString& name, std::function<void()> command) {
    auto* button = new PaddedButton(to_control_text(text), layout::BIG_BUTTON_PADDING);
    button->setObjectName(name);
    button->setFont(to_qfont(layout::BIG_BUTTON_FONT));
    QObject::connect(button, &QPushButton::clicked, [command = std::move(command)] {
        if (command) {
            command();
        }
    });
    return button;
}

}  // namespace

QtMainWindow::QtMainWindow(const ui::MainWindowContent& content, ui::MainWindowCommands commands)
    : commands_(std::move(commands)), window_(std::make_unique<CloseRequestingWidget>([this] {
          if (commands_.close_requested) {
              commands_.close_requested();
          }
      })) {
    window_->setWindowTitle(to_qstring(content.title));
    // No maximise button: the size is fixed.
    window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowCloseButtonHint);
    window_->setFixedSize(layout::CLIENT_SIZE.width, layout::CLIENT_SIZE.height);

    auto* column = new QVBoxLayout(window_.get());
    column->setSpacing(0);
    column->setContentsMargins(layout::MARGIN_LEFT_RIGHT, layout::MARGIN_TOP_BOTTOM,
                               layout::MARGIN_LEFT_RIGHT, layout::MARGIN_TOP_BOTTOM);

    status_ = add_label(*column, content.initial_status, QStringLiteral("status"));
    status_->setFont(to_qfont(layout::HEADER_FONT));
    status_theme_palette_ = status_->palette();
    column->addSpacing(layout::STATUS_LABEL_GAP_BELOW);
    info_ = add_label(*column, {}, QStringLiteral("info"));
    info_->setFont(to_qfont(layout::SUB_HEADER_FONT));
    set_text_color(*info_, to_qcolor(content.info_color));
    binding_note_ = add_label(*column, {}, QStringLiteral("bindingNote"));
    binding_note_->setFont(to_qfont(layout::BINDING_NOTE_FONT));
    binding_note_->setWordWrap(true);
    // The gap above is the label's own margin, so that it goes with the label while it is hidden.
    binding_note_->setContentsMargins(0, layout::BINDING_NOTE_GAP_ABOVE, 0, 0);
    binding_note_->hide();
    column->addSpacing(layout::STATUS_BLOCK_GAP_BELOW);
    column->addStretch(1);

    column->addSpacing(layout::BUTTON_ROW_GAP_ABOVE);
    auto* row = new QHBoxLayout;
    row->setSpacing(layout::BUTTON_GAP);
    row->addWidget(
        make_big_button(content.settings_button, QStringLiteral("settings"), commands_.open_settings), 1);
    row->addWidget(make_big_button(content.exit_button, QStringLiteral("exit"), commands_.exit), 1);
    column->addLayout(row);

    column->addSpacing(layout::CHECK_UPDATES_GAP_ABOVE);
    column->addWidget(make_big_button(content.check_updates_button, QStringLiteral("checkForUpdates"),
                                      commands_.check_for_updates));

    column->addSpacing(layout::VERSION_GAP_ABOVE);
    auto* version = new QLabel(to_qstring(content.version_line));
    version->setObjectName(QStringLiteral("version"));
    set_text_color(*version, to_qcolor(content.version_color));
    column->addWidget(version, 0, Qt::AlignHCenter);
}

QtMainWindow::~QtMainWindow() = default;

void QtMainWindow::set_status(const std::string& text, std::optional<ui::Rgb> color) {
    status_->setText(to_qstring(text));
    if (color) {
        set_text_color(*status_, to_qcolor(*color));
    } else {
        status_->setPalette(status_theme_palette_);
    }
}

void QtMainWindow::set_info(const std::string& text) {
    info_->setText(to_qstring(text));
}

void QtMainWindow::set_info_tooltip(const std::string& text) {
    info_->setToolTip(to_qstring(text));
}

void QtMainWindow::set_binding_note(const ui::BindingNote& note) {
    binding_note_->setText(to_qstring(note.text));
    set_text_color(*binding_note_, to_qcolor(note.color));
    binding_note_->setToolTip(to_qstring(note.tooltip));
    binding_note_->setVisible(!note.text.empty());
}

void QtMainWindow::hide() {
    window_->hide();
}

void QtMainWindow::minimize() {
    window_->showMinimized();
}

void QtMainWindow::show_and_raise() {
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

QWidget* QtMainWindow::widget() const {
    return window_.get();
}

}  // namespace tarvik::platform::qt
