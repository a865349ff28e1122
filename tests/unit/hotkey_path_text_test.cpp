#include "ui/hotkey_path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik::ui {
namespace {

using platform::FallbackReason;
using platform::HotkeyBinding;
using platform::HotkeyFallback;
using platform::HotkeyPath;

TEST(FallbackReasonText, EveryReasonInItsOwnWordsWithThePortalsDetailWhereItGaveOne) {
    struct Case {
        HotkeyFallback fallback;
        const char* text;
    };
    for (const Case& c : {
             Case{{FallbackReason::NoSessionBus}, "no session bus"},
             Case{{FallbackReason::NoPortal}, "no desktop portal on the session bus"},
             Case{{FallbackReason::NoShortcutsInterface}, "the desktop portal has no global shortcuts"},
             Case{{FallbackReason::PortalError, "Did not receive a reply"},
                  "the desktop portal failed: Did not receive a reply"},
             Case{{FallbackReason::PortalError}, "the desktop portal failed"},
             Case{{FallbackReason::NoSession}, "the desktop portal could not make a session"},
             Case{{FallbackReason::Declined}, "the shortcuts were declined on the desktop"},
             Case{{FallbackReason::Refused}, "the desktop refused the shortcuts"},
             Case{{FallbackReason::SessionClosed}, "the desktop closed the shortcuts' session"},
             Case{{FallbackReason::PortalGone}, "the desktop portal went away"},
             Case{{FallbackReason::BusGone}, "the session bus went away"},
         }) {
        EXPECT_EQ(fallback_reason_text(c.fallback), c.text);
    }
}

TEST(HotkeyPathLine, NamesTheWayTheHotkeysComeAndWhyOnTheFallback) {
    EXPECT_EQ(hotkey_path_line({HotkeyPath::SystemKeyboard, "", "", {}}), "Tarvik: hotkeys read from X11");
    EXPECT_EQ(hotkey_path_line({HotkeyPath::DesktopShortcuts, "F9", "V", {}}),
              "Tarvik: hotkeys through the desktop's global-shortcuts portal");
    EXPECT_EQ(
        hotkey_path_line({HotkeyPath::X11WindowsOnly, "", "", HotkeyFallback{FallbackReason::Declined}}),
        "Tarvik: hotkeys read from X11 (XWayland): they work only while an X11 window has the focus (the "
        "shortcuts were declined on the desktop)");
}

}  // namespace
}  // namespace tarvik::ui
