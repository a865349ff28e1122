#include "platform/windows/desktop/settings_dialog_win32.h"

#include <algorithm>
#include <utility>

#include "platform/windows/desktop/dialog_keys.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

namespace layout = ui::settings_dialog_layout;

// The inner space of an entry and of an ordinary button around their text, at 96 DPI; the core leaves the
// ordinary look to the platform.
constexpr int ENTRY_EXTRA_HEIGHT = 5;
constexpr int BUTTON_EXTRA_HEIGHT = 10;

void place(HWND control, int left, int top, int width, int height) {
    MoveWindow(control, left, top, std::max(width, 0), std::max(height, 0), TRUE);
}

}  // namespace

WindowsSettingsDialog::WindowsSettingsDialog(DarkTheme& theme, HWND owner,
                                             const ui::SettingsDialogContent& content,
                                             ui::SettingsDialogCommands commands)
    : ViewWindow(theme),
      owner_(owner),
      commands_(std::move(commands)),
      first_page_rows_(content.hotkey_rows.size()),
      row_count_(content.hotkey_rows.size() + content.more.hotkey_rows.size()),
      first_page_boxes_(content.check_boxes.size()) {
    const UINT creation_dpi = owner == nullptr ? system_dpi() : window_dpi(owner);
    const SIZE client{scaled(layout::WINDOW_SIZE.width, creation_dpi),
                      scaled(layout::WINDOW_SIZE.height, creation_dpi)};
    create_window(EX_STYLE, utf8_to_utf16(content.title), STYLE, owner, POINT{CW_USEDEFAULT, CW_USEDEFAULT},
                  outer_size_for_client(client, STYLE, EX_STYLE, creation_dpi));
    apply_title_bar(window(), theme);
    take_dialog_keys(window());

    // Created in the order the layout reads: the focus order of Tab.
    const auto add = [this](std::vector<int>& page, const wchar_t* class_name, const std::string& text,
                            DWORD style, int id) {
        add_control(class_name, utf8_to_utf16(text), style, id);
        page.push_back(id);
    };
    add(main_page_, L"STATIC", content.hotkeys_heading, SS_LEFT | SS_NOPREFIX, HOTKEYS_HEADING);
    for (std::size_t row = 0; row < first_page_rows_; ++row) {
        add_hotkey_row(content.hotkey_rows[row], content.record_button, static_cast<int>(row));
    }
    add(main_page_, L"STATIC", content.options_heading, SS_LEFT | SS_NOPREFIX, OPTIONS_HEADING);
    add(main_page_, L"BUTTON", content.more_button, BS_OWNERDRAW | WS_TABSTOP, MORE);
    for (std::size_t box = 0; box < content.check_boxes.size(); ++box) {
        add(main_page_, L"BUTTON", content.check_boxes[box].label, BS_OWNERDRAW | WS_TABSTOP,
            CHECK_BOX + static_cast<int>(box));
        checked_.push_back(content.check_boxes[box].checked);
    }
    add(main_page_, L"BUTTON", content.save_button, BS_OWNERDRAW | WS_TABSTOP, SAVE);

    const ui::MorePageContent& more = content.more;
    add(more_page_, L"STATIC", more.heading, SS_LEFT | SS_NOPREFIX, MORE_HEADING);
    for (std::size_t row = 0; row < more.hotkey_rows.size(); ++row) {
        add_hotkey_row(more.hotkey_rows[row], content.record_button,
                       static_cast<int>(first_page_rows_ + row));
    }
    add(more_page_, L"STATIC", more.ptt_heading, SS_LEFT | SS_NOPREFIX, PTT_HEADING);
    add(more_page_, L"STATIC", more.delay_label, SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, DELAY_LABEL);
    add(more_page_, L"EDIT", more.delay_text, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, DELAY_ENTRY);
    add(more_page_, L"STATIC", more.delay_unit, SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, DELAY_UNIT);
    add(more_page_, L"BUTTON", more.tap_toggles.label, BS_OWNERDRAW | WS_TABSTOP,
        CHECK_BOX + static_cast<int>(first_page_boxes_));
    checked_.push_back(more.tap_toggles.checked);
    add(more_page_, L"BUTTON", more.back_button, BS_OWNERDRAW | WS_TABSTOP, BACK);
    for (const int id : more_page_) {
        ShowWindow(control(id), SW_HIDE);
    }

    if (dpi() != creation_dpi) {
        const SIZE outer = outer_size_for_client(
            SIZE{scaled(layout::WINDOW_SIZE.width, dpi()), scaled(layout::WINDOW_SIZE.height, dpi())}, STYLE,
            EX_STYLE, dpi());
        SetWindowPos(window(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    make_fonts();
    lay_out();
    // The grab: the owner takes no input while the dialog lives.
    if (owner_ != nullptr) {
        EnableWindow(owner_, FALSE);
    }
    ShowWindow(window(), SW_SHOW);
}

void WindowsSettingsDialog::add_hotkey_row(const ui::HotkeyRowContent& row, const std::string& record_text,
                                           int index) {
    auto& page = static_cast<std::size_t>(index) < first_page_rows_ ? main_page_ : more_page_;
    add_control(L"STATIC", utf8_to_utf16(row.label), SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE,
                ROW_LABEL + index);
    add_control(L"EDIT", utf8_to_utf16(row.text), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, ROW_ENTRY + index);
    add_control(L"BUTTON", utf8_to_utf16(record_text), BS_OWNERDRAW | WS_TABSTOP, ROW_RECORD + index);
    page.insert(page.end(), {ROW_LABEL + index, ROW_ENTRY + index, ROW_RECORD + index});
}

std::string WindowsSettingsDialog::delay_text() {
    return utf16_to_utf8(control_text(control(DELAY_ENTRY)));
}

void WindowsSettingsDialog::show_page(ui::SettingsPage page) {
    page_ = page;
    const bool more = page == ui::SettingsPage::More;
    // The shown page's controls first, so that the focus has somewhere to go when its control is hidden.
    for (const int id : more ? more_page_ : main_page_) {
        ShowWindow(control(id), SW_SHOW);
    }
    for (const int id : more ? main_page_ : more_page_) {
        ShowWindow(control(id), SW_HIDE);
    }
    // Where the user goes on: the page's first entry, or back to the button that led away.
    SetFocus(more ? first_focus() : control(MORE));
    InvalidateRect(window(), nullptr, TRUE);
}

HWND WindowsSettingsDialog::first_focus() const {
    return control(ROW_ENTRY + (page_ == ui::SettingsPage::More ? static_cast<int>(first_page_rows_) : 0));
}

WindowsSettingsDialog::~WindowsSettingsDialog() {
    close();
}

void WindowsSettingsDialog::close() {
    // The owner comes back before the dialog goes, so the system activates it rather than another program.
    end_grab();
    destroy_window();
}

void WindowsSettingsDialog::end_grab() {
    if (owner_ != nullptr) {
        EnableWindow(owner_, TRUE);
        owner_ = nullptr;
    }
}

std::string WindowsSettingsDialog::entry_text(int row) {
    return utf16_to_utf8(control_text(control(ROW_ENTRY + row)));
}

void WindowsSettingsDialog::set_entry_text(int row, const std::string& text) {
    SetWindowTextW(control(ROW_ENTRY + row), utf8_to_utf16(text).c_str());
}

void WindowsSettingsDialog::set_record_button(int row, const std::string& text, bool enabled) {
    const HWND button = control(ROW_RECORD + row);
    SetWindowTextW(button, utf8_to_utf16(text).c_str());
    // A disabled control keeps no focus: the keys would reach no control, not even Tab.
    if (!enabled && GetFocus() == button) {
        SetFocus(control(ROW_ENTRY + row));
    }
    EnableWindow(button, enabled ? TRUE : FALSE);
    InvalidateRect(button, nullptr, TRUE);
}

bool WindowsSettingsDialog::is_recording() const {
    for (std::size_t row = 0; row < row_count_; ++row) {
        if (IsWindowEnabled(control(ROW_RECORD + static_cast<int>(row))) == FALSE) {
            return true;
        }
    }
    return false;
}

bool WindowsSettingsDialog::is_checked(int check_box) {
    return checked_.at(static_cast<std::size_t>(check_box));
}

void WindowsSettingsDialog::make_fonts() {
    heading_font_ = Font(layout::HEADING_FONT, dpi());
    entry_font_ = Font(layout::ENTRY_FONT, dpi());
    ordinary_font_ = Font(ORDINARY_FONT, dpi());
    const auto set_font = [this](int id, const Font& font) {
        SendMessageW(control(id), WM_SETFONT, reinterpret_cast<WPARAM>(font.handle()), FALSE);
    };
    for (const int id : {HOTKEYS_HEADING, OPTIONS_HEADING, MORE_HEADING, PTT_HEADING}) {
        set_font(id, heading_font_);
    }
    for (const int id : {MORE, BACK, DELAY_LABEL, DELAY_UNIT}) {
        set_font(id, ordinary_font_);
    }
    set_font(DELAY_ENTRY, entry_font_);
    for (std::size_t row = 0; row < row_count_; ++row) {
        set_font(ROW_LABEL + static_cast<int>(row), ordinary_font_);
        set_font(ROW_ENTRY + static_cast<int>(row), entry_font_);
        set_font(ROW_RECORD + static_cast<int>(row), ordinary_font_);
    }
    for (std::size_t box = 0; box < checked_.size(); ++box) {
        set_font(CHECK_BOX + static_cast<int>(box), ordinary_font_);
    }
    set_font(SAVE, ordinary_font_);
}

// Top down, nothing stretching in height: what the window has beyond the content stays empty at the bottom.
void WindowsSettingsDialog::lay_out() {
    if (ordinary_font_.handle() == nullptr) {
        return;  // sizing messages while the window is being built
    }
    const UINT density = dpi();
    RECT client{};
    GetClientRect(window(), &client);
    const int margin = scaled(layout::MARGIN, density);
    const int left = margin;
    const int right = client.right - margin;
    const int width = right - left;

    const TEXTMETRICW ordinary_metrics = font_metrics(window(), ordinary_font_.handle());
    const int ordinary_height = ordinary_metrics.tmHeight;
    const int average_char = ordinary_metrics.tmAveCharWidth;
    const int heading_height = font_metrics(window(), heading_font_.handle()).tmHeight;
    const int entry_height =
        font_metrics(window(), entry_font_.handle()).tmHeight + scaled(ENTRY_EXTRA_HEIGHT, density);
    const int button_height = ordinary_height + scaled(BUTTON_EXTRA_HEIGHT, density);
    const auto text_width = [this](int id, HFONT font) {
        return static_cast<int>(text_extent(window(), font, control_text(control(id)).c_str()).cx);
    };

    const int label_width = layout::ROW_LABEL_WIDTH_CHARS * average_char;
    const int record_width = layout::RECORD_BUTTON_WIDTH_CHARS * average_char;
    const int row_height = std::max({ordinary_height, entry_height, button_height});
    const int square = scaled(CHECK_BOX_SQUARE, density);
    const int check_height = std::max(ordinary_height, square) + scaled(2, density);

    const auto heading = [&](int id, int& y, int gap_above) {
        y += scaled(gap_above, density);
        place(control(id), left, y, std::min(text_width(id, heading_font_.handle()), width), heading_height);
        y += heading_height + scaled(layout::HEADING_GAP_BELOW, density);
    };
    const auto hotkey_row = [&](int index, int& y) {
        y += scaled(layout::ROW_GAP, density);
        place(control(ROW_LABEL + index), left, y, label_width, row_height);
        const int entry_left = left + label_width;
        const int record_left = right - record_width;
        place(control(ROW_ENTRY + index), entry_left, y + (row_height - entry_height) / 2,
              record_left - scaled(layout::ENTRY_GAP_RIGHT, density) - entry_left, entry_height);
        place(control(ROW_RECORD + index), record_left, y + (row_height - button_height) / 2, record_width,
              button_height);
        y += row_height + scaled(layout::ROW_GAP, density);
    };
    const auto check_box = [&](int id, int& y) {
        y += scaled(layout::CHECK_BOX_GAP, density);
        // Room for the focus rectangle around the text as well.
        const int check_width = square + scaled(CHECK_BOX_TEXT_GAP, density) +
                                text_width(id, ordinary_font_.handle()) + scaled(2, density);
        place(control(id), left, y, std::min(check_width, width), check_height);
        y += check_height + scaled(layout::CHECK_BOX_GAP, density);
    };
    const auto wide_button = [&](int id, int y) {
        place(control(id), left, y + scaled(layout::SAVE_BUTTON_GAP, density), width, button_height);
    };

    int y = margin;
    heading(HOTKEYS_HEADING, y, layout::FIRST_HEADING_GAP_ABOVE);
    for (std::size_t row = 0; row < first_page_rows_; ++row) {
        hotkey_row(static_cast<int>(row), y);
    }
    const int options_top = y + scaled(layout::SECOND_HEADING_GAP_ABOVE, density);
    heading(OPTIONS_HEADING, y, layout::SECOND_HEADING_GAP_ABOVE);
    // Level with the heading, in the record buttons' column: the column below keeps its places.
    place(control(MORE), right - record_width, options_top + (heading_height - button_height) / 2,
          record_width, button_height);
    for (std::size_t box = 0; box < first_page_boxes_; ++box) {
        check_box(CHECK_BOX + static_cast<int>(box), y);
    }
    wide_button(SAVE, y);

    y = margin;
    heading(MORE_HEADING, y, layout::FIRST_HEADING_GAP_ABOVE);
    for (std::size_t row = first_page_rows_; row < row_count_; ++row) {
        hotkey_row(static_cast<int>(row), y);
    }
    heading(PTT_HEADING, y, layout::SECOND_HEADING_GAP_ABOVE);
    y += scaled(layout::ROW_GAP, density);
    place(control(DELAY_LABEL), left, y, label_width, row_height);
    const int delay_width = layout::DELAY_ENTRY_WIDTH_CHARS * average_char;
    place(control(DELAY_ENTRY), left + label_width, y + (row_height - entry_height) / 2, delay_width,
          entry_height);
    const int unit_left = left + label_width + delay_width + scaled(layout::UNIT_GAP_LEFT, density);
    place(control(DELAY_UNIT), unit_left, y,
          std::min(text_width(DELAY_UNIT, ordinary_font_.handle()) + scaled(2, density), right - unit_left),
          row_height);
    y += row_height + scaled(layout::ROW_GAP, density);
    check_box(CHECK_BOX + static_cast<int>(first_page_boxes_), y);
    wide_button(BACK, y);
}

void WindowsSettingsDialog::on_dpi_changed(const RECT& suggested) {
    SetWindowPos(window(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    make_fonts();
    lay_out();
    InvalidateRect(window(), nullptr, TRUE);
}

void WindowsSettingsDialog::on_command(int control_id, WORD notification) {
    // Owner-drawn buttons report a quick second click as a double click; it is a click all the same.
    if (notification != BN_CLICKED && notification != BN_DOUBLECLICKED) {
        return;
    }
    if (control_id == SAVE) {
        commands_.save();
    } else if (control_id == MORE) {
        show_page(ui::SettingsPage::More);
    } else if (control_id == BACK) {
        show_page(ui::SettingsPage::Main);
    } else if (control_id >= ROW_RECORD && control_id < ROW_RECORD + static_cast<int>(row_count_)) {
        commands_.record(control_id - ROW_RECORD);
    } else if (control_id >= CHECK_BOX && control_id < CHECK_BOX + static_cast<int>(checked_.size())) {
        const auto box = static_cast<std::size_t>(control_id - CHECK_BOX);
        checked_[box] = !checked_[box];
        InvalidateRect(control(control_id), nullptr, TRUE);
    }
}

void WindowsSettingsDialog::on_draw_item(const DRAWITEMSTRUCT& item) {
    const int id = static_cast<int>(item.CtlID);
    if (id >= CHECK_BOX && id < CHECK_BOX + static_cast<int>(checked_.size())) {
        draw_check_box(item, ordinary_font_.handle(), checked_[static_cast<std::size_t>(id - CHECK_BOX)],
                       dpi(), theme().palette());
    } else {
        draw_push_button(item, ordinary_font_.handle(), theme().palette());
    }
}

LRESULT WindowsSettingsDialog::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE:
            commands_.close_requested();
            return 0;
        case DM_GETDEFID:
            // Enter: "Save & Apply", but not while a recording may be taking the key. Without a default the
            // dialog manager sends IDOK, which is nobody's.
            return is_recording() ? 0 : MAKELRESULT(SAVE, DC_HASDEFID);
        case WM_COMMAND:
            if (LOWORD(wparam) == IDCANCEL) {
                commands_.close_requested();
                return 0;
            }
            if (LOWORD(wparam) == IDOK) {
                return 0;
            }
            break;
        case WM_SIZE:
            lay_out();
            return 0;
        case WM_ACTIVATE:
            // A plain window keeps no focus of its own: the control that had it gets it back.
            if (LOWORD(wparam) == WA_INACTIVE) {
                const HWND focused = GetFocus();
                if (focused != nullptr && IsChild(window(), focused)) {
                    last_focus_ = focused;
                }
            }
            break;
        case WM_SETFOCUS:
            SetFocus(last_focus_ != nullptr && IsWindow(last_focus_) && IsWindowVisible(last_focus_)
                         ? last_focus_
                         : first_focus());
            return 0;
        default:
            break;
    }
    return ViewWindow::on_message(message, wparam, lparam);
}

}  // namespace tarvik::platform
