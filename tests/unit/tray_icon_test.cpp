#include "ui/tray_icon.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvik::ui {
namespace {

TEST(CreateIcon, WhiteSquareWithADiscAcrossTenToFiftyFour) {
    const auto red = create_icon("red");
    ASSERT_EQ(red.width, 64);
    ASSERT_EQ(red.height, 64);
    ASSERT_EQ(red.pixels.size(), 64u * 64u * 3u);
    for (const auto& [x, y] :
         {std::pair{0, 0}, {5, 32}, {60, 60}, {9, 32}, {32, 9}, {55, 32}, {32, 55}, {10, 10}}) {
        EXPECT_EQ(red.pixel(x, y), colors::WHITE) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{32, 32}, {10, 32}, {54, 32}, {32, 10}, {32, 54}}) {
        EXPECT_EQ(red.pixel(x, y), (Rgb{255, 0, 0})) << x << "," << y;
    }
    EXPECT_EQ(create_icon("green").pixel(32, 32), (Rgb{0, 128, 0}));
    EXPECT_EQ(create_icon("gray").pixel(32, 32), (Rgb{128, 128, 128}));
    EXPECT_THROW(create_icon("purple"), std::invalid_argument);
}

TEST(CreateIcon, DiscIsSymmetricAndHasOnlyTwoColours) {
    const auto icon = create_icon("green");
    for (int y = 1; y < 64; ++y) {
        for (int x = 1; x < 64; ++x) {
            const Rgb pixel = icon.pixel(x, y);
            ASSERT_TRUE(pixel == colors::WHITE || pixel == colors::GREEN) << "no anti-aliasing";
            ASSERT_EQ(pixel, icon.pixel(64 - x, y)) << "mirror about x = 32";
            ASSERT_EQ(pixel, icon.pixel(y, x)) << "mirror about the diagonal";
        }
    }
}

TEST(TrayContent, NameTooltipGrayImageAndMenu) {
    int shown = 0;
    int checked = 0;
    int exited = 0;
    auto content = tray_content({[&] { ++shown; }, [&] { ++checked; }, [&] { ++exited; }});
    EXPECT_EQ(content.name, "Tarvik");
    EXPECT_EQ(content.tooltip, "Tarvik - Mic Mute");
    EXPECT_EQ(content.image.pixel(32, 32), colors::GRAY);
    ASSERT_EQ(content.menu.size(), 3u);
    EXPECT_EQ(content.menu[0].text, "Show");
    EXPECT_TRUE(content.menu[0].is_default);
    EXPECT_EQ(content.menu[1].text, "Check for Updates");
    EXPECT_EQ(content.menu[2].text, "Exit");
    EXPECT_FALSE(content.menu[1].is_default || content.menu[2].is_default);
    for (auto& item : content.menu) {
        item.action();
    }
    EXPECT_EQ(shown + checked + exited, 3);
    EXPECT_EQ(tray_image_for(MuteState::Muted).pixel(32, 32), colors::RED);
    EXPECT_EQ(tray_image_for(MuteState::Open).pixel(32, 32), colors::GREEN);
}

}  // namespace
}  // namespace tarvik::ui
