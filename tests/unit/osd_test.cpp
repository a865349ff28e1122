#include "ui/osd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/fake/fake_desktop.h"

namespace tarvik::ui {
namespace {

using namespace std::chrono_literals;

TEST(OsdGeometry, BottomCentreOfThePrimaryScreen) {
    // x is (800 - 200) / 2 = 300 and y is 600 - 120 = 480; at a width of 801 the half pixel is
    // dropped.
    EXPECT_EQ(osd_geometry({{800, 600}, 1.0}).position, (Point{300, 480}));
    EXPECT_EQ(osd_geometry({{801, 600}, 1.0}).position, (Point{300, 480})) << "the width is floor-divided";
    EXPECT_EQ(osd_geometry({{800, 600}, 1.0}).size, (Size{200, 40}));
    // At scale 2.0 the size and the distance from the bottom both double: y is 2160 - 240 = 1920
    // and x is (3840 - 400) / 2 = 1720.
    const auto doubled = osd_geometry({{3840, 2160}, 2.0});
    EXPECT_EQ(doubled.size, (Size{400, 80}));
    EXPECT_EQ(doubled.position, (Point{1720, 1920})) << "still centred and as far from the bottom";
}

TEST(OsdContent, TextColourAndLook) {
    const auto muted = osd_content(MuteState::Muted, {{800, 600}, 1.0});
    EXPECT_EQ(muted.text, "MUTED \xF0\x9F\x94\xB4");
    EXPECT_EQ(muted.text_color, colors::RED);
    const auto open = osd_content(MuteState::Open, {{800, 600}, 1.0});
    EXPECT_EQ(open.text, "UNMUTED \xF0\x9F\x9F\xA2");
    EXPECT_EQ(open.text_color, (Rgb{50, 205, 50})) << "lime green, not the main window's green";
    EXPECT_EQ(open.background, colors::BLACK);
    EXPECT_DOUBLE_EQ(open.opacity, 0.75);
    EXPECT_EQ(open.font.points, 12);
    EXPECT_TRUE(open.font.bold);
}

TEST(OsdPresenter, EveryReportOpensItsOwnWindowThatClosesAfterItsOwnDelay) {
    fake::FakeDesktop desktop;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> posted;
    OsdPresenter presenter([&](const OsdContent& content) { return desktop.open_osd(content); },
                           [&] { return desktop.primary_screen(); },
                           [&](std::chrono::milliseconds delay, std::function<void()> action) {
                               posted.emplace_back(delay, std::move(action));
                           });
    presenter.show_osd(MuteState::Muted);
    presenter.show_osd(MuteState::Open);
    EXPECT_EQ(desktop.open_osds, 2) << "nothing is reused or closed early";
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].first, 1500ms);
    EXPECT_EQ(posted[1].first, 1500ms);
    posted[0].second();
    EXPECT_EQ(desktop.open_osds, 1);
    posted[1].second();
    EXPECT_EQ(desktop.open_osds, 0);
}

}  // namespace
}  // namespace tarvik::ui
