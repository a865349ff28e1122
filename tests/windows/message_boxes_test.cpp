#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "desktop_test_support.h"
#include "platform/windows/desktop/desktop_win32.h"
#include "platform/windows/desktop/message_boxes_win32.h"
#include "ui/main_window.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;

struct BoxCase {
    BoxKind kind;
    UINT style;
    int result;
    BoxAnswer answer;
};

// Every box comes to the front, owned or not: an owned one has no taskbar button to find it by.
TEST(MessageBoxStyleTest, EachKindHasItsIconAndButtonsComesToTheFrontAndOnlyYesIsYes) {
    constexpr UINT FRONT = MB_SETFOREGROUND;
    const BoxCase cases[] = {
        {BoxKind::Error, MB_OK | MB_ICONERROR | FRONT, IDOK, BoxAnswer::Ok},
        {BoxKind::Warning, MB_OK | MB_ICONWARNING | FRONT, IDOK, BoxAnswer::Ok},
        {BoxKind::Information, MB_OK | MB_ICONINFORMATION | FRONT, IDOK, BoxAnswer::Ok},
        {BoxKind::YesNo, MB_YESNO | MB_ICONQUESTION | FRONT, IDYES, BoxAnswer::Yes},
        {BoxKind::YesNo, MB_YESNO | MB_ICONQUESTION | FRONT, IDNO, BoxAnswer::No},
        {BoxKind::YesNo, MB_YESNO | MB_ICONQUESTION | FRONT, 0, BoxAnswer::No},  // the box could not open
    };
    for (const auto& box : cases) {
        EXPECT_EQ(message_box_style(box.kind), box.style) << static_cast<int>(box.kind);
        EXPECT_EQ(box_answer(box.kind, box.result), box.answer)
            << static_cast<int>(box.kind) << " " << box.result;
    }
}

// Real boxes, found by their title from a UI timer, which keeps firing inside the box's modal loop.
class RealMessageBoxTest : public ::testing::Test {
  protected:
    // Presses `button` of the box titled `title` once it shows, noting its owner.
    void press_when_shown(const wchar_t* title, int button) {
        // A one-shot timer for one try: while no such box exists, the callback arms the next try
        // and returns.
        desktop.ui_loop().start_timer(50ms, [this, title, button] {
            // #32770 is the window class of system dialogs, message boxes included, so the title
            // has to tell this box from others.
            const HWND box = FindWindowW(L"#32770", title);
            if (box == nullptr) {
                press_when_shown(title, button);
                return;
            }
            // Read before the click, because the click closes the box and its handle is then no
            // longer valid.
            found_owner = GetWindow(box, GW_OWNER);
            SendMessageW(GetDlgItem(box, button), BM_CLICK, 0, 0);
        });
    }

    WindowsDesktop desktop;
    // Starts at a value GetWindow does not return, so a nullptr found later means that the
    // callback ran and saw no owner.
    HWND found_owner = reinterpret_cast<HWND>(-1);
};

TEST_F(RealMessageBoxTest, AWarningBelongsToTheViewItIsShownFor) {
    auto main_window = desktop.make_main_window(ui::main_window_content(), ui::MainWindowCommands{});
    main_window->show_and_raise();
    press_when_shown(L"Probe warning", IDOK);
    EXPECT_EQ(desktop.message_boxes().show(BoxKind::Warning, main_window.get(), "Probe warning", "text"),
              BoxAnswer::Ok);
    EXPECT_EQ(found_owner, testing::handle_of(*main_window));
}

TEST_F(RealMessageBoxTest, AQuestionWithoutAnOwnerStandsAloneAndAnswersYes) {
    press_when_shown(L"Probe question", IDYES);
    EXPECT_EQ(desktop.message_boxes().show(BoxKind::YesNo, nullptr, "Probe question", "text"),
              BoxAnswer::Yes);
    EXPECT_EQ(found_owner, nullptr);
}

}  // namespace
}  // namespace tarvik::platform
