#include "platform/linux/desktop/settings_dialog_qt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <utility>

#include "platform/linux/desktop/qt_conversions.h"
#include "platform/linux/keys/dialog_key_forwarding_qt.h"

namespace tarvik::platform::qt {
namespace {

namespace layout = ui::settings_dialog_layout;

// A plain QWidget with the dialog flag rather than a QDialog: QDialog would close on Escape and press a
// default button on Enter.
class DialogWindow final : public QWidget {
  public:
    DialogWindow(QWidget& owner, std::function<void()> on_close)
        : QWidget(&owner, Qt::Dialog), on_close_(std::move(on_close)) {}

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

int average_chars_wide(const QWidget& widget, int chars) {
    return QFontMetrics(widget.font()).averageCharWidth() * chars;
}

QLabel* make_heading(const std::string& text) {
    auto* heading = new QLabel(to_qstring(text));
    heading->setFont(to_qfont(layout::HEADING_FONT));
    return heading;
}

// A label that stays hidden, its height given back to the column, while it has nothing to say.
void set_optional_text(QLabel& label, const std::string& text) {
    label.setText(to_qstring(text));
    label.setVisible(!text.empty());
}

std::size_t index(int position) {
    return static_cast<std::size_t>(position);
}

// A page of the dialog, which tells when its layout has placed its widgets: the button to the second page
// is placed by hand then, beside the "Options" heading, so that it moves nothing of the first page.
class PageWidget final : public QWidget {
  public:
    std::function<void()> on_laid_out;

  protected:
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest ||
             event->type() == QEvent::Show) &&
            on_laid_out) {
            on_laid_out();
        }
        return handled;
    }
};

QVBoxLayout* make_column(QWidget& page) {
    auto* column = new QVBoxLayout(&page);
    column->setSpacing(0);
    column->setContentsMargins(layout::MARGIN, layout::MARGIN, layout::MARGIN, layout::MARGIN);
    return column;
}

QPushButton* make_wide_button(const std::string& text, const char* name) {
    auto* button = new QPushButton(to_control_text(text));
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

QtSettingsDialog::QtSettingsDialog(QWidget& owner, const ui::SettingsDialogContent& content,
                                   ui::SettingsDialogCommands commands, DialogKeyEvents* key_events)
    : commands_(std::move(commands)), window_(new DialogWindow(owner, [this] {
          if (commands_.close_requested) {
              commands_.close_requested();
          }
      })) {
    window_->setWindowTitle(to_qstring(content.title));
    // Window-modal: the main window takes no input, while the tray menu (Show, Exit) still works.
    window_->setWindowModality(Qt::WindowModal);
    window_->resize(layout::WINDOW_SIZE.width, layout::WINDOW_SIZE.height);
    pages_ = new QStackedLayout(window_);
    pages_->setContentsMargins(0, 0, 0, 0);

    auto* main_page = new PageWidget;
    main_page->setObjectName(QStringLiteral("mainPage"));
    pages_->addWidget(main_page);
    auto* column = make_column(*main_page);
    column->addSpacing(layout::FIRST_HEADING_GAP_ABOVE);
    column->addWidget(make_heading(content.hotkeys_heading));
    column->addSpacing(layout::HEADING_GAP_BELOW);
    for (const auto& row : content.hotkey_rows) {
        add_hotkey_row(*column, row, content.record_button);
    }
    typing_warning_ = add_warning(*column, "typingWarning", content, content.typing_warning);

    column->addSpacing(layout::SECOND_HEADING_GAP_ABOVE);
    QLabel* options_heading = make_heading(content.options_heading);
    column->addWidget(options_heading);
    // A child of the page outside its column, made after the heading so that Tab reaches it there.
    more_button_ = new QPushButton(to_control_text(content.more_button), main_page);
    more_button_->setObjectName(QStringLiteral("more"));
    more_button_->setAutoDefault(false);
    more_button_->setFixedWidth(average_chars_wide(*more_button_, layout::MORE_BUTTON_WIDTH_CHARS));
    main_page->on_laid_out = [this, main_page, options_heading] {
        const int height = more_button_->sizeHint().height();
        more_button_->setGeometry(main_page->width() - layout::MARGIN - more_button_->width(),
                                  options_heading->geometry().center().y() - height / 2,
                                  more_button_->width(), height);
    };
    QObject::connect(more_button_, &QPushButton::clicked, [this] { show_page(ui::SettingsPage::More); });
    column->addSpacing(layout::HEADING_GAP_BELOW);
    for (const auto& box_content : content.check_boxes) {
        auto* box = new QCheckBox(to_control_text(box_content.label));
        box->setChecked(box_content.checked);
        column->addSpacing(layout::CHECK_BOX_GAP);
        column->addWidget(box, 0, Qt::AlignLeft);
        column->addSpacing(layout::CHECK_BOX_GAP);
        check_boxes_.push_back(box);
    }

    auto* save = make_wide_button(content.save_button, "save");
    QObject::connect(save, &QPushButton::clicked, [this] {
        if (commands_.save) {
            commands_.save();
        }
    });
    column->addSpacing(layout::SAVE_BUTTON_GAP);
    column->addWidget(save);
    column->addSpacing(layout::SAVE_BUTTON_GAP);
    // The leftover height stays empty at the bottom.
    column->addStretch(1);

    const ui::MorePageContent& more = content.more;
    auto* more_page = new QWidget;
    more_page->setObjectName(QStringLiteral("morePage"));
    pages_->addWidget(more_page);
    auto* more_column = make_column(*more_page);
    more_column->addSpacing(layout::FIRST_HEADING_GAP_ABOVE);
    more_column->addWidget(make_heading(more.heading));
    more_column->addSpacing(layout::HEADING_GAP_BELOW);
    for (const auto& row : more.hotkey_rows) {
        add_hotkey_row(*more_column, row, content.record_button);
    }
    more_warning_ = add_warning(*more_column, "moreWarning", content, more.warning);
    more_column->addSpacing(layout::SECOND_HEADING_GAP_ABOVE);
    more_column->addWidget(make_heading(more.ptt_heading));
    more_column->addSpacing(layout::HEADING_GAP_BELOW);

    auto* delay_label = new QLabel(to_qstring(more.delay_label));
    delay_label->setFixedWidth(average_chars_wide(*delay_label, layout::ROW_LABEL_WIDTH_CHARS));
    delay_ = new QLineEdit(to_qstring(more.delay_text));
    delay_->setObjectName(QStringLiteral("delay"));
    delay_->setFont(to_qfont(layout::ENTRY_FONT));
    delay_->setFixedWidth(average_chars_wide(*delay_, layout::DELAY_ENTRY_WIDTH_CHARS));
    auto* delay_line = new QHBoxLayout;
    delay_line->setSpacing(0);
    delay_line->addWidget(delay_label);
    delay_line->addWidget(delay_);
    delay_line->addSpacing(layout::UNIT_GAP_LEFT);
    delay_line->addWidget(new QLabel(to_qstring(more.delay_unit)));
    delay_line->addStretch(1);
    more_column->addSpacing(layout::ROW_GAP);
    more_column->addLayout(delay_line);
    more_column->addSpacing(layout::ROW_GAP);

    auto* tap_toggles = new QCheckBox(to_control_text(more.tap_toggles.label));
    tap_toggles->setChecked(more.tap_toggles.checked);
    more_column->addSpacing(layout::CHECK_BOX_GAP);
    more_column->addWidget(tap_toggles, 0, Qt::AlignLeft);
    more_column->addSpacing(layout::CHECK_BOX_GAP);
    check_boxes_.push_back(tap_toggles);

    auto* back = make_wide_button(more.back_button, "back");
    QObject::connect(back, &QPushButton::clicked, [this] { show_page(ui::SettingsPage::Main); });
    more_column->addSpacing(layout::SAVE_BUTTON_GAP);
    more_column->addWidget(back);
    more_column->addSpacing(layout::SAVE_BUTTON_GAP);
    more_column->addStretch(1);
    pages_->setCurrentIndex(0);

    // Connected once filled, so that only later changes count as edits.
    const auto edited = [this] {
        if (commands_.edited) {
            commands_.edited();
        }
    };
    for (QLineEdit* entry : entries_) {
        QObject::connect(entry, &QLineEdit::textChanged, edited);
    }
    QObject::connect(delay_, &QLineEdit::textChanged, edited);
    for (QCheckBox* box : check_boxes_) {
        QObject::connect(box, &QCheckBox::toggled, edited);
    }

    window_->show();
    if (key_events != nullptr) {
        forward_key_events(*window_, *key_events);
    }
}

void QtSettingsDialog::add_hotkey_row(QVBoxLayout& column, const ui::HotkeyRowContent& row,
                                      const std::string& record_text) {
    const std::size_t number = entries_.size();
    auto* label = new QLabel(to_qstring(row.label));
    const int label_width = average_chars_wide(*label, layout::ROW_LABEL_WIDTH_CHARS);
    label->setFixedWidth(label_width);
    auto* entry = new QLineEdit(to_qstring(row.text));
    entry->setFont(to_qfont(layout::ENTRY_FONT));
    auto* record = new QPushButton(to_control_text(record_text));
    record->setFixedWidth(average_chars_wide(*record, layout::RECORD_BUTTON_WIDTH_CHARS));
    record->setAutoDefault(false);
    QObject::connect(record, &QPushButton::clicked, [this, number] {
        if (commands_.record) {
            commands_.record(static_cast<int>(number));
        }
    });

    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    line->addWidget(label);
    line->addWidget(entry, 1);
    line->addSpacing(layout::ENTRY_GAP_RIGHT);
    line->addWidget(record);
    // Level with the entry, under it.
    auto* note = new QLabel;
    note->setObjectName(QStringLiteral("hotkeyNote%1").arg(number));
    note->setFont(to_qfont(layout::NOTE_FONT));
    note->setContentsMargins(label_width, 0, 0, 0);
    set_optional_text(*note, row.note);
    column.addSpacing(layout::ROW_GAP);
    column.addLayout(line);
    column.addWidget(note);
    column.addSpacing(layout::ROW_GAP);
    entries_.push_back(entry);
    record_buttons_.push_back(record);
    notes_.push_back(note);
}

QLabel* QtSettingsDialog::add_warning(QVBoxLayout& column, const char* name,
                                      const ui::SettingsDialogContent& content, const std::string& text) {
    auto* warning = new QLabel;
    warning->setObjectName(QString::fromLatin1(name));
    warning->setWordWrap(true);
    warning->setContentsMargins(0, layout::WARNING_GAP_ABOVE, 0, 0);
    QPalette warning_palette = warning->palette();
    warning_palette.setColor(QPalette::WindowText, to_qcolor(content.warning_color));
    warning->setPalette(warning_palette);
    set_optional_text(*warning, text);
    column.addWidget(warning);
    return warning;
}

QtSettingsDialog::~QtSettingsDialog() {
    delete window_.data();
}

std::string QtSettingsDialog::entry_text(int row) {
    return to_std_string(entries_.at(index(row))->text());
}

void QtSettingsDialog::set_entry_text(int row, const std::string& text) {
    entries_.at(index(row))->setText(to_qstring(text));
}

void QtSettingsDialog::set_record_button(int row, const std::string& text, bool enabled) {
    QPushButton* button = record_buttons_.at(index(row));
    button->setText(to_control_text(text));
    button->setEnabled(enabled);
}

bool QtSettingsDialog::is_checked(int check_box) {
    return check_boxes_.at(index(check_box))->isChecked();
}

void QtSettingsDialog::set_hotkey_note(int row, const std::string& text) {
    set_optional_text(*notes_.at(index(row)), text);
}

void QtSettingsDialog::set_typing_warning(const std::string& text) {
    set_optional_text(*typing_warning_, text);
}

void QtSettingsDialog::set_more_warning(const std::string& text) {
    set_optional_text(*more_warning_, text);
}

std::string QtSettingsDialog::delay_text() {
    return to_std_string(delay_->text());
}

void QtSettingsDialog::show_page(ui::SettingsPage page) {
    const bool more = page == ui::SettingsPage::More;
    pages_->setCurrentIndex(more ? 1 : 0);
    // Where the user goes on: the page's first entry, or back to the button that led away.
    if (more) {
        entries_.at(static_cast<std::size_t>(ui::FIRST_MORE_ROW))->setFocus();
    } else {
        more_button_->setFocus();
    }
}

void QtSettingsDialog::close() {
    if (window_ == nullptr) {
        return;
    }
    // Hidden now, which ends the modality; deleted once the event that asked for it is over, since the
    // request may come from one of the window's own buttons.
    window_->hide();
    window_->deleteLater();
}

QWidget* QtSettingsDialog::widget() const {
    return window_.data();
}

}  // namespace tarvik::platform::qt
