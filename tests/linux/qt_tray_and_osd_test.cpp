#include <gtest/gtest.h>
#include <malloc.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop/osd_qt.h"
#include "platform/linux/desktop/tray_qt.h"
#include "support/qt_desktop_fixture.h"

namespace tarvik::platform::qt {
namespace {

// The callbacks capture this and write to ran_, so ran_ is declared before view_ and outlives it.
// The desktop sits in the base class and goes last, after the view it made.
class QtTrayTest : public QtDesktopTest {
  protected:
    void SetUp() override {
        QtDesktopTest::SetUp();
        view_ =
            desktop_->make_tray(ui::tray_content({.show = [this] { ran_.push_back("show"); },
                                                  .check_for_updates = [this] { ran_.push_back("updates"); },
                                                  .exit = [this] { ran_.push_back("exit"); }}));
        // The cast to a reference throws if the view is of another type, so tray_ is not left
        // null. It only borrows; view_ owns the object.
        tray_ = &dynamic_cast<QtTray&>(*view_);
    }

    QColor icon_pixel(int x, int y) { return tray_->icon().icon().pixmap(64, 64).toImage().pixelColor(x, y); }

    // Draws the icon as the notification area's window does after every change: scaled to the tray's size.
    void draw_icon_in_tray() {
        // The painted pixels are thrown away. The paint is wanted for its scaling to 22 by 22,
        // which is what can fill Qt's pixmap cache.
        QImage tray_window(22, 22, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&tray_window);
        tray_->icon().icon().paint(&painter, tray_window.rect());
    }

    std::vector<std::string> ran_;
    std::unique_ptr<ui::TrayView> view_;
    QtTray* tray_ = nullptr;
};

TEST_F(QtTrayTest, MenuHoldsThePlainItemsInOrderWithShowAsTheDefault) {
    const auto actions = tray_->menu().actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Show");
    EXPECT_EQ(actions[1]->text(), "Check for Updates");
    EXPECT_EQ(actions[2]->text(), "Exit");
    for (const QAction* action : actions) {
        EXPECT_FALSE(action->isSeparator());
        EXPECT_FALSE(action->isCheckable());
    }
    EXPECT_EQ(tray_->menu().defaultAction(), actions[0]);
    EXPECT_EQ(tray_->icon().contextMenu(), &tray_->menu());
    EXPECT_EQ(tray_->icon().toolTip(), "Tarvik - Mic Mute");

    // Show is left out here because the click test runs it. Comparing the whole list also proves
    // the order and that nothing ran twice.
    actions[1]->trigger();
    actions[2]->trigger();
    EXPECT_EQ(ran_, (std::vector<std::string>{"updates", "exit"}));
}

TEST_F(QtTrayTest, LeftClickRunsTheDefaultItemAndOtherClicksDoNot) {
    // Context comes first: if it ran an item too, the list would hold more than the single "show"
    // that Trigger adds.
    emit tray_->icon().activated(QSystemTrayIcon::Context);
    emit tray_->icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(ran_, (std::vector<std::string>{"show"}));
}

TEST_F(QtTrayTest, ShowsTheCoresImageAndEachNewOne) {
    EXPECT_EQ(icon_pixel(32, 32), qcolor(ui::colors::GRAY));
    EXPECT_EQ(icon_pixel(2, 2), QColor(Qt::white));
    view_->set_image(ui::tray_image_for(MuteState::Muted));
    EXPECT_EQ(icon_pixel(32, 32), qcolor(ui::colors::RED));
    view_->set_image(ui::tray_image_for(MuteState::Open));
    EXPECT_EQ(icon_pixel(32, 32), qcolor(ui::colors::GREEN));
}

TEST_F(QtTrayTest, EachImageShowsAsGivenAlsoAfterMoreImagesThanTheTrayKeepsIconsFor) {
    // Five colors in eight steps: red returns after four others, gray after three and black after
    // one. A kept icon handed out for the wrong image would show as a wrong color.
    for (const std::string_view color :
         {"red", "green", "gray", "lime green", "black", "red", "black", "gray"}) {
        SCOPED_TRACE(std::string(color));
        view_->set_image(ui::create_icon(color));
        EXPECT_EQ(icon_pixel(32, 32), qcolor(ui::named_color(color)));
        EXPECT_EQ(icon_pixel(2, 2), QColor(Qt::white));
    }
}

TEST_F(QtTrayTest, TogglingKeepsNothingBehindPerToggle) {
    const auto muted = ui::tray_image_for(MuteState::Muted);
    const auto open = ui::tray_image_for(MuteState::Open);
    for (const auto* image : {&muted, &open}) {
        view_->set_image(*image);
        draw_icon_in_tray();
    }
    const qint64 open_icon = tray_->icon().icon().cacheKey();
    const auto heap_before = static_cast<std::int64_t>(mallinfo2().uordblks);

    for (int toggle = 0; toggle < 500; ++toggle) {
        view_->set_image(toggle % 2 == 0 ? muted : open);
        draw_icon_in_tray();
    }

    // A new icon per toggle left its scaled pixmap in Qt's pixmap cache: about 2 KB a toggle, 1 MB here.
    EXPECT_LT(static_cast<std::int64_t>(mallinfo2().uordblks) - heap_before, 100 * 1024);
    EXPECT_EQ(tray_->icon().icon().cacheKey(), open_icon);
    EXPECT_EQ(icon_pixel(32, 32), qcolor(ui::colors::GREEN));
}

using QtOsdTest = QtDesktopTest;

TEST_F(QtOsdTest, IsAFramelessTopToolWindowThatTakesNoFocusWhereTheCoreSays) {
    const auto content = ui::osd_content(MuteState::Muted, desktop_->primary_screen());
    auto view = desktop_->open_osd(content);
    QWidget& window = dynamic_cast<QtOsd&>(*view).window();
    const auto flags = window.windowFlags();

    EXPECT_EQ(window.windowType(), Qt::Tool);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_NEAR(window.windowOpacity(), 0.75, 0.01);  // kept in 8 bits
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(),
              QRect(content.position.x, content.position.y, content.size.width, content.size.height));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::black));

    auto* text = window.findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QString::fromUtf8("MUTED \U0001F534"));
    EXPECT_EQ(text_color(*text), QColor(255, 0, 0));
    EXPECT_EQ(text->alignment(), Qt::AlignCenter);
    EXPECT_EQ(text->font().pointSize(), 12);
    EXPECT_TRUE(text->font().bold());

    QPointer<QWidget> alive(&window);
    view.reset();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(QtOsdTest, PrimaryScreenIsInLogicalPixelsAtScaleOne) {
    const auto screen = desktop_->primary_screen();
    EXPECT_GT(screen.size.width, 0);
    EXPECT_GT(screen.size.height, 0);
    EXPECT_EQ(screen.scale, 1.0);
}

}  // namespace
}  // namespace tarvik::platform::qt
