#include "platform/linux/desktop/progress_window_qt.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "support/qt_desktop_fixture.h"

namespace tarvik::platform::qt {
namespace {

class QtProgressWindowTest : public QtDesktopTest {
  protected:
    void SetUp() override {
        QtDesktopTest::SetUp();
        main_ = desktop_->make_main_window(ui::main_window_content(), {});
        main_->show_and_raise();
        view_ = desktop_->open_progress_window(*main_, ui::progress_window_content());
        window_ = dynamic_cast<QtWindowView&>(*view_).widget();
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use these
        // pointers without checking them again.
        ASSERT_NE(window_, nullptr);
        settle();
        // Both labels are told apart by their order among the window's children: the caption
        // first, then the percentage. Adding or reordering labels breaks this lookup.
        const auto labels = window_->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 2);
        label_ = labels[0];
        percentage_ = labels[1];
        bar_ = window_->findChild<QProgressBar*>();
        ASSERT_NE(bar_, nullptr);
    }

    std::unique_ptr<ui::MainWindowView> main_;
    std::unique_ptr<ui::ProgressWindowView> view_;
    // The plain pointers from here on own nothing and dangle once the window has been destroyed.
    QWidget* window_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* percentage_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

TEST_F(QtProgressWindowTest, IsAFixedWindowModalDialogOfTheMainWindow) {
    EXPECT_EQ(window_->windowTitle(), "Updating Tarvik");
    EXPECT_EQ(window_->size(), QSize(340, 130));
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
    EXPECT_EQ(window_->windowType(), Qt::Dialog);
    EXPECT_EQ(window_->parentWidget(), dynamic_cast<QtWindowView&>(*main_).widget());
    EXPECT_EQ(window_->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(QtProgressWindowTest, LaysOutTheLabelTheBarAndThePercentageCentred) {
    EXPECT_EQ(label_->text(), "Downloading update...");
    EXPECT_EQ(label_->font().pointSize(), 10);
    EXPECT_EQ(percentage_->text(), "0%");
    EXPECT_EQ(text_color(*percentage_), QColor(0x77, 0x77, 0x77));
    EXPECT_EQ(bar_->maximum(), 100);
    EXPECT_EQ(bar_->value(), 0);
    EXPECT_EQ(bar_->width(), 280);

    const QRect label = label_->geometry();
    const QRect bar = bar_->geometry();
    const QRect percentage = percentage_->geometry();
    EXPECT_EQ(label.top(), 20);
    EXPECT_EQ(bar.top(), label.bottom() + 1 + 10 + 5);
    EXPECT_EQ(percentage.top(), bar.bottom() + 1 + 5);
    // The window is 340 px wide, so its middle is at 170. The 280 px bar spans columns 30 to 309,
    // whose integer centre is 169, hence the tolerance of 1.
    for (const QRect& element : {label, bar, percentage}) {
        EXPECT_LE(std::abs(element.center().x() - 170), 1) << element.x() << " " << element.width();
    }
}

TEST_F(QtProgressWindowTest, ShowsProgressAndKeepsTheBarAtItsEnd) {
    view_->set_progress(37, "37%");
    EXPECT_EQ(bar_->value(), 37);
    EXPECT_EQ(percentage_->text(), "37%");
    // The bar stops at its maximum of 100, while the text is shown exactly as passed in.
    view_->set_progress(150, "150%");
    EXPECT_EQ(bar_->value(), 100);
    EXPECT_EQ(percentage_->text(), "150%");
}

TEST_F(QtProgressWindowTest, TheCloseButtonClosesItForGood) {
    QPointer<QWidget> alive(window_);
    window_->close();  // as the title bar's close button does
    EXPECT_FALSE(alive->isVisible());
    // The window is hidden but not yet deleted, so the label can still be read to show that the
    // update was ignored.
    view_->set_progress(50, "50%");
    EXPECT_EQ(percentage_->text(), "0%");
    // Running the event loop carries out the deletion. From here on label_, percentage_ and bar_
    // must not be used; only the QPointer and the view are.
    settle();
    EXPECT_TRUE(alive.isNull());
    view_->set_progress(60, "60%");
    view_->close();
    EXPECT_EQ(dynamic_cast<QtWindowView&>(*view_).widget(), nullptr);
}

TEST_F(QtProgressWindowTest, MainWindowTakesNoInputUntilItCloses) {
    QWidget* main_window = dynamic_cast<QtWindowView&>(*main_).widget();
    auto* settings = main_window->findChild<QPushButton*>(QStringLiteral("settings"));
    ASSERT_NE(settings, nullptr);
    int clicks = 0;
    QObject::connect(settings, &QPushButton::clicked, [&clicks] { ++clicks; });
    // Through the window system, as a user's click comes, so that modality applies.
    const auto click_settings = [&] {
        // The click goes to the window at the button's centre in window coordinates. Calling
        // click() on the button would bypass modality and count even while the dialog is open.
        QTest::mouseClick(main_window->windowHandle(), Qt::LeftButton, {},
                          settings->mapTo(main_window, settings->rect().center()));
        settle();
    };
    // The first click proves the blocking, and the second, after closing, proves that the click
    // helper really reaches the button.
    click_settings();
    EXPECT_EQ(clicks, 0);
    window_->close();
    settle();
    click_settings();
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace tarvik::platform::qt
