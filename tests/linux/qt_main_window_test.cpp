#include "platform/linux/desktop/main_window_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "common/constants.h"
#include "support/qt_desktop_fixture.h"

namespace tarvik::platform::qt {
namespace {

// One counter for each command, so that a button wired to the wrong callback shows as a 0 in one
// field and a 2 in another.
struct Counts {
    int close_requested = 0;
    int open_settings = 0;
    int exit = 0;
    int check_for_updates = 0;
};

class QtMainWindowTest : public QtDesktopTest {
  protected:
    void SetUp() override {
        QtDesktopTest::SetUp();
        // The callbacks write to counts_ through this. counts_ is declared before view_ and so
        // outlives it when the fixture is destroyed.
        view_ = desktop_->make_main_window(ui::main_window_content(),
                                           {.close_requested = [this] { ++counts_.close_requested; },
                                            .open_settings = [this] { ++counts_.open_settings; },
                                            .exit = [this] { ++counts_.exit; },
                                            .check_for_updates = [this] { ++counts_.check_for_updates; }});
        // Casting to a reference throws std::bad_cast for another view type, so a mismatch fails
        // the test here and not later through a null pointer.
        window_ = dynamic_cast<QtMainWindow&>(*view_).widget();
    }

    // Looks a control up by its type and Qt object name, not by its visible text. The names passed
    // in must match the ones the window gives its controls.
    template <typename T>
    T& child(const char* name) {
        auto* found = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    Counts counts_;
    std::unique_ptr<ui::MainWindowView> view_;
    QWidget* window_ = nullptr;
};

TEST_F(QtMainWindowTest, IsAFixedSizeWindowHiddenUntilShownAndHiddenAgainByHide) {
    EXPECT_EQ(window_->windowTitle(), "Tarvik");
    EXPECT_EQ(window_->size(), QSize(360, 330));
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    EXPECT_EQ(window_->minimumSize(), QSize(360, 330));
    EXPECT_EQ(window_->maximumSize(), QSize(360, 330));
    EXPECT_FALSE(window_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window_->isVisible());

    view_->show_and_raise();
    EXPECT_TRUE(window_->isVisible());
    view_->hide();
    EXPECT_FALSE(window_->isVisible());
    // A minimized window still counts as visible, so show_and_raise() must also restore it;
    // isVisible() alone would not prove that.
    window_->showMinimized();
    view_->show_and_raise();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->isMinimized());
}

TEST_F(QtMainWindowTest, ShowsTheCoresTextsAndColours) {
    auto& status = child<QLabel>("status");
    EXPECT_EQ(status.text(), "Initializing...");
    EXPECT_EQ(text_color(status), QApplication::palette().color(QPalette::WindowText));
    EXPECT_EQ(status.font().pointSize(), 22);
    EXPECT_TRUE(status.font().bold());
    EXPECT_EQ(child<QLabel>("info").text(), "");
    EXPECT_EQ(text_color(child<QLabel>("info")), qcolor(ui::colors::INFO_TEXT));
    EXPECT_EQ(child<QLabel>("version").text(),
              "v" + QString::fromUtf8(APP_VERSION.data(), static_cast<qsizetype>(APP_VERSION.size())));
    EXPECT_EQ(text_color(child<QLabel>("version")), qcolor(ui::colors::VERSION_TEXT));
    EXPECT_EQ(child<QPushButton>("settings").text(), QString::fromUtf8("\u2699 Settings"));
    EXPECT_EQ(child<QPushButton>("exit").text(), "Exit");
    EXPECT_EQ(child<QPushButton>("checkForUpdates").text(), "Check for Updates");

    view_->set_status("MUTED \U0001F534", ui::colors::RED);
    view_->set_info("Toggle: F1 | PTT: OFF");
    EXPECT_EQ(status.text(), QString::fromUtf8("MUTED \U0001F534"));
    EXPECT_EQ(text_color(status), QColor(255, 0, 0));
    EXPECT_EQ(child<QLabel>("info").text(), "Toggle: F1 | PTT: OFF");
    view_->set_status("Initializing...", std::nullopt);
    EXPECT_EQ(text_color(status), QApplication::palette().color(QPalette::WindowText));
}

TEST_F(QtMainWindowTest, LaysTheControlsOutInsideTheMargins) {
    view_->show_and_raise();
    settle();
    const QRect status = child<QLabel>("status").geometry();
    const QRect info = child<QLabel>("info").geometry();
    const QRect settings = child<QPushButton>("settings").geometry();
    const QRect exit = child<QPushButton>("exit").geometry();
    const QRect updates = child<QPushButton>("checkForUpdates").geometry();
    const QRect version = child<QLabel>("version").geometry();

    EXPECT_EQ(status.topLeft(), QPoint(30, 25));
    EXPECT_EQ(status.width(), 300);
    // QRect::bottom() is the last row inside the rectangle, so the first row below it is bottom()
    // + 1, and the 8 px gap is counted from there. The other gaps follow the same rule.
    EXPECT_EQ(info.top(), status.bottom() + 1 + 8);
    // The two buttons share the row: same width, 10 px apart, from margin to margin.
    EXPECT_EQ(settings.left(), 30);
    // The columns of a 360 px window run from 0 to 359, so a 30 px margin puts the button's last
    // column at 329.
    EXPECT_EQ(exit.right(), 359 - 30);
    EXPECT_EQ(exit.left(), settings.right() + 1 + 10);
    // The 300 px between the margins less the 10 px gap gives 145 px each; a layout may round by a
    // pixel.
    EXPECT_LE(std::abs(settings.width() - exit.width()), 1);
    EXPECT_EQ(settings.top(), exit.top());
    EXPECT_EQ(updates.left(), 30);
    EXPECT_EQ(updates.width(), 300);
    EXPECT_EQ(updates.top(), settings.bottom() + 1 + 8);
    EXPECT_EQ(version.top(), updates.bottom() + 1 + 6);
    EXPECT_EQ(version.bottom(), 329 - 25);
    EXPECT_LE(std::abs(version.left() - (359 - version.right())), 1);  // centred
    EXPECT_LT(version.width(), 300);                                   // its natural size, not stretched
    // A lower bound, because the top and bottom rows are pinned in a fixed height and the font
    // decides how much is left over here.
    EXPECT_GE(settings.top(), info.bottom() + 1 + 15 + 10);
    // The padding: 6 px above and below the text at least.
    EXPECT_GE(updates.height(), QFontMetrics(child<QPushButton>("checkForUpdates").font()).height() + 12);
}

TEST_F(QtMainWindowTest, ButtonsAndTheCloseRequestRunTheirCommands) {
    view_->show_and_raise();
    child<QPushButton>("settings").click();
    child<QPushButton>("exit").click();
    child<QPushButton>("checkForUpdates").click();
    window_->close();

    EXPECT_EQ(counts_.open_settings, 1);
    EXPECT_EQ(counts_.exit, 1);
    EXPECT_EQ(counts_.check_for_updates, 1);
    EXPECT_EQ(counts_.close_requested, 1);
    // The core decides what a close request does; the window itself stays.
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(QtMainWindowTest, BindingNoteShowsUnderTheInfoLineWrappedAndHidesWhenEmpty) {
    view_->show_and_raise();
    view_->set_info("Toggle: F1 | PTT: OFF");
    settle();
    auto& note = child<QLabel>("bindingNote");
    EXPECT_FALSE(note.isVisible()) << "nothing to say where the program reads the keyboard itself";
    const QRect settings_before = child<QPushButton>("settings").geometry();

    view_->set_binding_note({"Hotkeys work only while an X11 window has the focus", ui::colors::ORANGE,
                             "The desktop has no global-shortcuts service."});
    settle();
    EXPECT_TRUE(note.isVisible());
    EXPECT_EQ(note.text(), "Hotkeys work only while an X11 window has the focus");
    EXPECT_EQ(note.toolTip(), "The desktop has no global-shortcuts service.");
    EXPECT_EQ(text_color(note), QColor(255, 165, 0));
    EXPECT_EQ(note.font().pointSize(), 9);
    const QRect info = child<QLabel>("info").geometry();
    const QRect shown = note.geometry();
    EXPECT_EQ(shown.top(), info.bottom() + 1);
    EXPECT_GE(shown.left(), 30);
    EXPECT_LE(shown.right(), 359 - 30) << "wrapped inside the margins, not widening the window";
    EXPECT_EQ(window_->size(), QSize(360, 330));
    EXPECT_EQ(child<QPushButton>("settings").geometry(), settings_before) << "the spacer gives the room";
    EXPECT_GE(child<QPushButton>("settings").geometry().top(), shown.bottom() + 1 + 15);

    view_->set_binding_note({});
    settle();
    EXPECT_FALSE(note.isVisible());
}

}  // namespace
}  // namespace tarvik::platform::qt
