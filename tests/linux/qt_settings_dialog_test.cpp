#include "platform/linux/desktop/settings_dialog_qt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/constants.h"
#include "support/qt_desktop_fixture.h"

namespace tarvik::platform::qt {
namespace {

class QtSettingsDialogTest : public QtDesktopTest {
  protected:
    void SetUp() override {
        QtDesktopTest::SetUp();
        main_ = desktop_->make_main_window(ui::main_window_content(),
                                           {.close_requested = {},
                                            .open_settings = [this] { ran_.push_back("open settings"); },
                                            .exit = {},
                                            .check_for_updates = {}});
        main_->show_and_raise();
        SettingsRecord config = DEFAULT_CONFIG;
        config["ptt_mode"] = true;
        config["start_minimized"] = true;
        view_ = desktop_->open_settings_dialog(
            *main_, ui::settings_dialog_content(config),
            {.record = [this](int row) { ran_.push_back("record " + std::to_string(row)); },
             .save = [this] { ran_.push_back("save"); },
             .close_requested = [this] { ran_.push_back("close"); },
             .edited = [this] { ++edits_; }});
        window_ = dynamic_cast<QtSettingsDialog&>(*view_).widget();
        settle();
    }

    QWidget& page(const char* name) {
        auto* found = window_->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found != nullptr ? *found : *window_;
    }

    // The first page's controls, in the order they were made.
    template <typename T>
    QList<T*> all(const char* page_name = "mainPage") {
        return page(page_name).findChildren<T*>();
    }

    QPushButton& button(const QString& text) {
        for (auto* button : window_->findChildren<QPushButton*>()) {
            if (button->text() == text) {
                return *button;
            }
        }
        ADD_FAILURE() << text.toStdString();
        return *all<QPushButton>().front();
    }

    std::vector<std::string> ran_;
    int edits_ = 0;
    std::unique_ptr<ui::MainWindowView> main_;
    std::unique_ptr<ui::SettingsDialogView> view_;
    QWidget* window_ = nullptr;
};

TEST_F(QtSettingsDialogTest, IsAWindowModalDialogOfTheMainWindow) {
    QWidget* main_window = dynamic_cast<QtWindowView&>(*main_).widget();
    EXPECT_EQ(window_->windowTitle(), "Settings");
    EXPECT_EQ(window_->size(), QSize(450, 550));
    EXPECT_EQ(window_->windowType(), Qt::Dialog);
    EXPECT_EQ(window_->parentWidget(), main_window);
    EXPECT_EQ(window_->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_NE(window_->maximumSize(), window_->minimumSize());  // resizable
}

TEST_F(QtSettingsDialogTest, ShowsTheRowsAndCheckBoxesAndAnswersForThem) {
    const auto entries = all<QLineEdit>();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), "f1");
    EXPECT_EQ(entries[1]->text(), "v");
    EXPECT_EQ(entries[0]->font().pointSize(), 10);

    const auto boxes = all<QCheckBox>();
    ASSERT_EQ(boxes.size(), 5);
    const std::vector<std::pair<QString, bool>> expected{{"Enable Push-to-Talk Mode", true},
                                                         {"Play Sounds", false},
                                                         {"Show OSD", true},
                                                         {"Run on Startup", false},
                                                         {"Start Minimized", true}};
    // The same index must mean the same box in the widget order and in is_checked(), otherwise the
    // core would read the wrong setting.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(boxes[i]->text(), expected[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(view_->is_checked(i), expected[static_cast<std::size_t>(i)].second) << i;
        EXPECT_EQ(boxes[i]->x(), 30);
    }
    boxes[1]->click();
    EXPECT_TRUE(view_->is_checked(1));

    // Both directions are covered: text put in the widget is read through the view, and text set
    // through the view appears in the widget.
    entries[1]->setText("ctrl+b");
    EXPECT_EQ(view_->entry_text(1), "ctrl+b");
    view_->set_entry_text(0, "f5");
    EXPECT_EQ(entries[0]->text(), "f5");
}

TEST_F(QtSettingsDialogTest, RecordButtonsRunTheirRowAndFollowTheCoresState) {
    const auto records = all<QPushButton>();  // both "Record" buttons, "More…", then "Save & Apply"
    ASSERT_EQ(records.size(), 4);
    records[1]->click();
    view_->set_record_button(1, "...", false);
    EXPECT_EQ(records[1]->text(), "...");
    EXPECT_FALSE(records[1]->isEnabled());
    EXPECT_TRUE(records[0]->isEnabled());
    records[0]->click();
    button("Save && Apply").click();
    EXPECT_EQ(ran_, (std::vector<std::string>{"record 1", "record 0", "save"}));
    view_->set_record_button(1, "Record", true);
    EXPECT_TRUE(records[1]->isEnabled());
}

TEST_F(QtSettingsDialogTest, KeepsItsMarginsAndLeavesTheSpareHeightAtTheBottom) {
    const auto labels = all<QLabel>();
    ASSERT_GE(labels.size(), 1);
    EXPECT_EQ(labels.front()->geometry().topLeft(), QPoint(30, 30));  // the "Hotkeys" heading
    const QRect save = button("Save && Apply").geometry();
    EXPECT_EQ(save.left(), 30);
    EXPECT_EQ(save.width(), 450 - 60);
    // The content area ends at 550 - 30 = 520, so a bottom row below 500 leaves at least 20 px
    // empty under the button.
    EXPECT_LT(save.bottom(), 550 - 30 - 20);
    const auto entries = all<QLineEdit>();
    const QRect record = all<QPushButton>().front()->geometry();
    EXPECT_EQ(record.right(), 449 - 30);
    EXPECT_EQ(record.left(), entries[0]->geometry().right() + 1 + 10);

    // Growing from 450x550 to 600x700 must widen the button to 540 px but leave its height alone:
    // the added height goes to the empty space.
    window_->resize(600, 700);
    settle();
    EXPECT_EQ(button("Save && Apply").geometry().height(), save.height());
    EXPECT_EQ(button("Save && Apply").geometry().width(), 600 - 60);
}

TEST_F(QtSettingsDialogTest, MoreSitsOnTheOptionsHeadingsLineAndMovesNothingOfTheFirstPage) {
    QPushButton& more = button("More\u2026");
    const auto labels = all<QLabel>();
    const auto options_heading = std::find_if(labels.begin(), labels.end(),
                                              [](const QLabel* label) { return label->text() == "Options"; });
    ASSERT_NE(options_heading, labels.end());
    const QRect heading = (*options_heading)->geometry();
    const QRect first_box = all<QCheckBox>()[0]->geometry();
    EXPECT_EQ(more.geometry().right(), all<QPushButton>().front()->geometry().right()) << "the Record column";
    EXPECT_EQ(more.width(), all<QPushButton>().front()->width());
    EXPECT_LE(std::abs(more.geometry().center().y() - heading.center().y()), 1);
    EXPECT_LT(more.geometry().bottom(), first_box.top());
    // The column as it was: the heading, its 10 px, the check box's own 3 px.
    EXPECT_EQ(first_box.top(), heading.bottom() + 1 + 10 + 3);

    window_->resize(600, 700);
    settle();
    EXPECT_EQ(more.geometry().right(), 599 - 30) << "follows the right margin";
}

TEST_F(QtSettingsDialogTest, TheSecondPageFillsTheSameWindowAndItsFieldsAnswer) {
    QWidget& more_page = page("morePage");
    EXPECT_FALSE(more_page.isVisible());
    button("More\u2026").click();
    settle();
    EXPECT_TRUE(more_page.isVisible());
    EXPECT_FALSE(page("mainPage").isVisible());
    EXPECT_EQ(window_->size(), QSize(450, 550));

    const auto entries = all<QLineEdit>("morePage");  // the three rows, then the delay
    ASSERT_EQ(entries.size(), 4);
    EXPECT_TRUE(entries[0]->hasFocus());
    EXPECT_EQ(entries[3]->text(), "0");
    EXPECT_EQ(entries[0]->geometry().left(), all<QLineEdit>()[0]->geometry().left())
        << "rows as the first page's";
    entries[1]->setText("f6");
    EXPECT_EQ(view_->entry_text(3), "f6");
    view_->set_entry_text(4, "pause");
    EXPECT_EQ(entries[2]->text(), "pause");
    entries[3]->setText("250");
    EXPECT_EQ(view_->delay_text(), "250");
    auto* tap = all<QCheckBox>("morePage").at(0);
    EXPECT_EQ(tap->text(), "A short tap of the PTT key toggles");
    tap->click();
    EXPECT_TRUE(view_->is_checked(5));

    all<QPushButton>("morePage").front()->click();  // the first row's "Record"
    view_->set_record_button(2, "...", false);
    EXPECT_FALSE(all<QPushButton>("morePage").front()->isEnabled());
    EXPECT_EQ(ran_, (std::vector<std::string>{"record 2"}));
    const QRect back = button("Back").geometry();
    EXPECT_EQ(back.left(), 30);
    EXPECT_EQ(back.width(), 450 - 60);
    EXPECT_LT(back.bottom(), 550 - 30);

    button("Back").click();
    settle();
    EXPECT_TRUE(page("mainPage").isVisible());
    EXPECT_TRUE(button("More\u2026").hasFocus());
    view_->show_page(ui::SettingsPage::More);  // a refusal of the save about the second page's fields
    settle();
    EXPECT_TRUE(more_page.isVisible());
}

TEST_F(QtSettingsDialogTest, DefinesNoKeyboardShortcuts) {
    // "Save & Apply" shows its "&" rather than making Alt+A a shortcut.
    for (const QAbstractButton* control : window_->findChildren<QAbstractButton*>()) {
        EXPECT_TRUE(QKeySequence::mnemonic(control->text()).isEmpty()) << control->text().toStdString();
    }
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        for (QWidget* target : {static_cast<QWidget*>(all<QLineEdit>().front()), window_}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
        }
    }
    settle();
    EXPECT_TRUE(ran_.empty());
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(QtSettingsDialogTest, CloseControlAsksTheCoreAndCloseDestroysTheWindow) {
    // The close control reaches the core as a request and the window stays open, so the core can
    // still refuse or finish other work first.
    window_->close();
    EXPECT_EQ(ran_, (std::vector<std::string>{"close"}));
    EXPECT_TRUE(window_->isVisible());

    QPointer<QWidget> alive(window_);
    // The view's close() hides the window immediately and leaves the deletion to the event loop,
    // which is why the pointer becomes null only after settling.
    view_->close();
    EXPECT_FALSE(alive->isVisible());
    settle();
    EXPECT_TRUE(alive.isNull());
    // Destroying the view after its window has gone must work too, so it is done explicitly inside
    // the test.
    view_.reset();
}

TEST_F(QtSettingsDialogTest, MainWindowTakesNoInputUntilTheDialogCloses) {
    QWidget* main_window = dynamic_cast<QtWindowView&>(*main_).widget();
    auto* settings = main_window->findChild<QPushButton*>(QStringLiteral("settings"));
    ASSERT_NE(settings, nullptr);
    // Through the window system, as a user's click comes, so that modality applies.
    const auto click_settings = [&] {
        QTest::mouseClick(main_window->windowHandle(), Qt::LeftButton, {},
                          settings->mapTo(main_window, settings->rect().center()));
        settle();
    };
    click_settings();
    EXPECT_TRUE(ran_.empty());
    // Closes through the view, because closing the widget would only add a request to the list and
    // leave the main window blocked.
    view_->close();
    settle();
    click_settings();
    EXPECT_EQ(ran_, (std::vector<std::string>{"open settings"}));
}

TEST_F(QtSettingsDialogTest, EditsOfEntriesAndCheckBoxesAreReported) {
    EXPECT_EQ(edits_, 0) << "filling the dialog is no edit";
    QTest::keyClicks(all<QLineEdit>()[1], "b");
    EXPECT_EQ(edits_, 1);
    all<QCheckBox>()[0]->click();
    EXPECT_EQ(edits_, 2);
    view_->set_entry_text(1, "f13");  // a recorded key
    EXPECT_EQ(edits_, 3);
}

TEST_F(QtSettingsDialogTest, NotesSitUnderTheirEntriesAndTheWarningUnderTheRows) {
    auto& toggle_note = *window_->findChild<QLabel*>(QStringLiteral("hotkeyNote0"));
    auto& ptt_note = *window_->findChild<QLabel*>(QStringLiteral("hotkeyNote1"));
    auto& warning = *window_->findChild<QLabel*>(QStringLiteral("typingWarning"));
    EXPECT_FALSE(toggle_note.isVisible());
    EXPECT_FALSE(warning.isVisible());
    const QRect options_before = all<QCheckBox>()[0]->geometry();

    view_->set_hotkey_note(0, "Bound by the desktop: F9");
    view_->set_hotkey_note(1, "Bound by the desktop: no key yet");
    const std::string long_warning(
        "While Tarvik runs, the desktop takes V away from other applications: it cannot be typed there. A "
        "key "
        "that types nothing works better.");
    view_->set_typing_warning(long_warning);
    settle();
    const auto entries = all<QLineEdit>();
    ASSERT_TRUE(toggle_note.isVisible());
    EXPECT_EQ(toggle_note.text(), "Bound by the desktop: F9");
    EXPECT_EQ(toggle_note.geometry().top(), entries[0]->geometry().bottom() + 1);
    EXPECT_EQ(toggle_note.geometry().left() + toggle_note.contentsMargins().left(),
              entries[0]->geometry().left())
        << "level with the entry";
    EXPECT_GT(entries[1]->geometry().top(), toggle_note.geometry().bottom());
    EXPECT_TRUE(ptt_note.isVisible());
    ASSERT_TRUE(warning.isVisible());
    EXPECT_EQ(warning.text().toStdString(), long_warning);
    EXPECT_EQ(text_color(warning), QColor(255, 165, 0));
    EXPECT_GT(warning.geometry().top(), ptt_note.geometry().bottom());
    EXPECT_LE(warning.geometry().right(), 449 - 30) << "wrapped inside the margins";
    EXPECT_GT(warning.height(), QFontMetrics(warning.font()).height()) << "more than one line";
    EXPECT_GT(all<QCheckBox>()[0]->geometry().top(), warning.geometry().bottom());
    EXPECT_LT(button("Save && Apply").geometry().bottom(), 550 - 30) << "everything still fits";

    view_->set_hotkey_note(0, "");
    view_->set_hotkey_note(1, "");
    view_->set_typing_warning("");
    settle();
    EXPECT_FALSE(toggle_note.isVisible());
    EXPECT_FALSE(warning.isVisible());
    EXPECT_EQ(all<QCheckBox>()[0]->geometry(), options_before) << "hidden lines take no room";
}

}  // namespace
}  // namespace tarvik::platform::qt
