#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>
#include <memory>

#include "platform/linux/desktop/desktop_qt.h"
#include "platform/linux/desktop/window_view_qt.h"
#include "ui/color.h"

namespace tarvik::platform::qt {

// A Qt desktop on the offscreen platform: the program's real windows, without a display.
class QtDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        desktop_ = std::make_unique<QtDesktop>();
    }

    // Runs what the loop has queued: deferred deletions, layout requests.
    static void settle() {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    static QColor text_color(const QWidget& widget) { return widget.palette().color(QPalette::WindowText); }

    static QColor qcolor(ui::Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

    std::unique_ptr<QtDesktop> desktop_;
};

}  // namespace tarvik::platform::qt
