#include "platform/linux/desktop/settings_dialog_qt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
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

    auto* column = new QVBoxLayout(window_);
    column->setSpacing(0);
    column->setContentsMargins(layout::MARGIN, layout::MARGIN, layout::MARGIN, layout::MARGIN);

    column->addSpacing(layout::FIRST_HEADING_GAP_ABOVE);
    column->addWidget(make_heading(content.hotkeys_heading));
    column->addSpacing(layout::HEADING_GAP_BELOW);
    for (std::size_t row = 0; row < content.hotkey_rows.size(); ++row) {
        auto* label = new QLabel(to_qstring(content.hotkey_rows[row].label));
        const int label_width = average_chars_wide(*label, layout::ROW_LABEL_WIDTH_CHARS);
        label->setFixedWidth(label_width);
        auto* entry = new QLineEdit(to_qstring(content.hotkey_rows[row].text));
        entry->setFont(to_qfont(layout::ENTRY_FONT));
        auto* record = new QPushButton(to_control_text(content.record_button));
        record->setFixedWidth(average_chars_wide(*record, layout::RECORD_BUTTON_WIDTH_CHARS));
        record->setAutoDefault(false);
        QObject::connect(record, &QPushButton::clicked, [this, row] {
            if (commands_.record) {
                commands_.record(static_cast<int>(row));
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
        note->setObjectName(QStringLiteral("hotkeyNote%1").arg(row));
        note->setFont(to_qfont(layout::NOTE_FONT));
        note->setContentsMargins(label_width, 0, 0, 0);
        set_optional_text(*note, content.hotkey_rows[row].note);
        column->addSpacing(layout::ROW_GAP);
        column->addLayout(line);
        column->addWidget(note);
        column->addSpacing(layout::ROW_GAP);
        entries_.push_back(entry);
        record_buttons_.push_back(record);
        notes_.push_back(note);
    }
    typing_warning_ = new QLabel;
    typing_warning_->setObjectName(QStringLiteral("typingWarning"));
    typing_warning_->setWordWrap(true);
    typing_warning_->setContentsMargins(0, layout::WARNING_GAP_ABOVE, 0, 0);
    QPalette warning_palette = typing_warning_->palette();
    warning_palette.setColor(QPalette::WindowText, to_qcolor(content.warning_color));
    typing_warning_->setPalette(warning_palette);
    set_optional_text(*typing_warning_, content.typing_warning);
    column->addWidget(typing_warning_);

    column->addSpacing(layout::SECOND_HEADING_GAP_ABOVE);
    column->addWidget(make_heading(content.options_heading));
    column->addSpacing(layout::HEADING_GAP_BELOW);
    for (const auto& box_content : content.check_boxes) {
        auto* box = new QCheckBox(to_control_text(box_content.label));
        box->setChecked(box_content.checked);
        column->addSpacing(layout::CHECK_BOX_GAP);
        column->addWidget(box, 0, Qt::AlignLeft);
        column->addSpacing(layout::CHECK_BOX_GAP);
        check_boxes_.push_back(box);
    }

    auto* save = new QPushButton(to_control_text(content.save_button));
    save->setObjectName(QStringLiteral("save"));
    save->setAutoDefault(false);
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

    // Connected once filled, so that only later changes count as edits.
    const auto edited = [this] {
        if (commands_.edited) {
            commands_.edited();
        }
    };
    for (QLineEdit* entry : entries_) {
        QObject::connect(entry, &QLineEdit::textChanged, edited);
    }
    for (QCheckBox* box : check_boxes_) {
        QObject::connect(box, &QCheckBox::toggled, edited);
    }

    window_->show();
    if (key_events != nullptr) {
        forward_key_events(*window_, *key_events);
    }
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
