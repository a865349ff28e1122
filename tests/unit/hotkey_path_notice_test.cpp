#include "ui/hotkey_path_notice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/fake_notice_marks.h"

namespace tarvik::ui {
namespace {

using platform::FallbackReason;
using platform::HotkeyBinding;
using platform::HotkeyFallback;
using platform::HotkeyPath;

class HotkeyPathNoticeTest : public ::testing::Test {
  protected:
    HotkeyPathNotice make_notice(platform::NoticeMarks* notice_marks) {
        return HotkeyPathNotice({
            .marks = notice_marks,
            .show_information = [this](const std::string& title,
                                       const std::string& text) { shown.push_back(title + ": " + text); },
            .post_to_ui = [this](std::chrono::milliseconds,
                                 std::function<void()> action) { posted.push_back(std::move(action)); },
        });
    }

    void run_posts() {
        for (auto& action : std::exchange(posted, {})) {
            action();
        }
    }

    fake::FakeNoticeMarks marks;
    std::vector<std::string> shown;
    std::vector<std::function<void()>> posted;
    const HotkeyBinding fallback{HotkeyPath::X11WindowsOnly, "", "",
                                 HotkeyFallback{FallbackReason::NoPortal}};
};

TEST_F(HotkeyPathNoticeTest, ShownTheFirstTimeTheFallbackAppliesThenNeverAgain) {
    {
        auto notice = make_notice(&marks);
        notice.on_binding({HotkeyPath::DesktopShortcuts, "F9", "", {}});
        notice.on_binding({HotkeyPath::SystemKeyboard, "", "", {}});
        run_posts();
        EXPECT_TRUE(shown.empty());
        notice.on_binding(fallback);
        EXPECT_TRUE(shown.empty()) << "the box opens from the UI loop's queue, not inside the callback";
        notice.on_binding(fallback);  // the desktop reports again, before the box opened
        run_posts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(marks.was_shown(X11_ONLY_NOTICE));
    }
    // The next start on this machine.
    auto notice = make_notice(&marks);
    notice.on_binding(fallback);
    run_posts();
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(HotkeyPathNoticeTest, OnceARunWhenTheMarkCannotBeWritten) {
    marks.refuse = true;
    auto notice = make_notice(&marks);
    notice.on_binding(fallback);
    notice.on_binding({HotkeyPath::DesktopShortcuts, "F9", "", {}});
    notice.on_binding(fallback);
    run_posts();
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(HotkeyPathNoticeTest, NeverShownWithoutAPlaceToRememberIt) {
    auto notice = make_notice(nullptr);
    notice.on_binding(fallback);
    run_posts();
    EXPECT_TRUE(shown.empty());
}

TEST(HotkeyPathNoticeText, NamesTheLimitAndBothWaysAroundIt) {
    const auto notice = x11_only_notice();
    EXPECT_EQ(notice.title, "Hotkeys");
    for (const char* part : {"only while an X11 window has the focus", "KDE Plasma 6.1",
                             "\"Legacy X11 App Support\" to \"Always\"", "tarvik --toggle"}) {
        EXPECT_NE(notice.text.find(part), std::string::npos) << part;
    }
}

}  // namespace
}  // namespace tarvik::ui
