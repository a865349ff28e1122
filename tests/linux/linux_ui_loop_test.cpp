#include "platform/linux/desktop/ui_loop_qt.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCloseEvent>
#include <QWidget>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class LinuxUiLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);  // no display needed
        loop_ = std::make_unique<LinuxUiLoop>();
    }

    // Ends the loop after `span` whatever happens, so that a test that fails cannot hang.
    void run_for_at_most(std::chrono::milliseconds span) {
        loop_->start_timer(span, [this] { loop_->stop(); });
        loop_->run();
    }

    std::unique_ptr<LinuxUiLoop> loop_;
};

TEST_F(LinuxUiLoopTest, ActionsPostedFromAnotherThreadRunOnTheUiThreadInOrder) {
    const auto ui_thread = std::this_thread::get_id();
    std::vector<int> order;
    bool all_on_ui_thread = true;
    std::thread poster([&] {
        for (int i = 0; i < 200; ++i) {
            loop_->post([&, i] {
                order.push_back(i);
                all_on_ui_thread = all_on_ui_thread && std::this_thread::get_id() == ui_thread;
                if (i == 199) {
                    loop_->stop();
                }
            });
        }
    });
    run_for_at_most(5s);
    poster.join();

    ASSERT_EQ(order.size(), 200U);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(all_on_ui_thread);
}

TEST_F(LinuxUiLoopTest, ActionPostedBeforeTheLoopRunsWaitsForIt) {
    bool ran = false;
    loop_->post([&] {
        ran = true;
        loop_->stop();
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran);
    run_for_at_most(5s);
    EXPECT_TRUE(ran);
}

TEST_F(LinuxUiLoopTest, TimersFireAfterTheirDelayInDelayOrder) {
    const auto start = Clock::now();
    std::vector<std::pair<int, Clock::duration>> fired;
    loop_->start_timer(60ms, [&] {
        fired.emplace_back(60, Clock::now() - start);
        loop_->stop();
    });
    loop_->start_timer(15ms, [&] { fired.emplace_back(15, Clock::now() - start); });
    loop_->post([&] { fired.emplace_back(0, Clock::now() - start); });
    run_for_at_most(5s);

    ASSERT_EQ(fired.size(), 3U);
    for (const auto& [delay_ms, elapsed] : fired) {
        EXPECT_GE(elapsed, std::chrono::milliseconds(delay_ms)) << delay_ms;
    }
    EXPECT_EQ(fired[0].first, 0);
    EXPECT_EQ(fired[1].first, 15);
}

TEST_F(LinuxUiLoopTest, TimerStartedByAnActionPostedFromAnotherThreadFires) {
    // How a delayed post reaches the UI thread: a timer started from the other thread itself would never
    // fire.
    bool fired = false;
    std::thread([&] {
        loop_->post([&] {
            loop_->start_timer(10ms, [&] {
                fired = true;
                loop_->stop();
            });
        });
    }).join();
    run_for_at_most(5s);
    EXPECT_TRUE(fired);
}

// A main window that hides when closed, as the program's does.
class HidingWindow : public QWidget {
  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        hide();
    }
};

TEST_F(LinuxUiLoopTest, StopEndsTheLoopEvenWhileAWindowRefusesToClose) {
    HidingWindow window;
    window.show();
    bool returned_at_once = false;
    loop_->post([&] { loop_->stop(); });
    const auto start = Clock::now();
    run_for_at_most(3s);
    returned_at_once = Clock::now() - start < 2s;
    EXPECT_TRUE(returned_at_once);
}

TEST_F(LinuxUiLoopTest, ClosingTheLastVisibleWindowDoesNotEndTheLoop) {
    // With the main window hidden in the tray, a message box is the only window; closing it must not end
    // the program.
    QWidget window;
    window.show();
    bool still_running = false;
    loop_->post([&] { window.close(); });
    loop_->start_timer(100ms, [&] {
        still_running = true;
        loop_->stop();
    });
    run_for_at_most(3s);
    EXPECT_TRUE(still_running);
}

}  // namespace
}  // namespace tarvik::platform
