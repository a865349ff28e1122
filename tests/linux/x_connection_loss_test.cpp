#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/crash_hooks.h"
#include "platform/linux/desktop/ui_loop_qt.h"
#include "platform/linux/keys/keyboard_state_x11.h"
#include "support/command.h"

namespace tarvik::platform {
namespace {

// A private X server that the test can kill under the program; reaped when the test ends.
class PrivateXServer {
  public:
    PrivateXServer() {
        int display_pipe[2];
        if (::pipe(display_pipe) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(display_pipe[0]);
            const std::string fd = std::to_string(display_pipe[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-extension",
                     "GLX", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(display_pipe[1]);
        // The number comes once the server accepts clients, ended by a line break, maybe in pieces.
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(display_pipe[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(display_pipe[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~PrivateXServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

void print_trace_and_flush(const std::string& trace) {
    std::fputs(("TRACE<" + trace + ">").c_str(), stderr);
    std::fflush(stderr);
}

// The toolkit's connection and the keyboard's own Xlib connection both notice a vanished X server; whichever
// does first, the process ends through the crash hook: one report and the failure exit code, not the
// libraries' exit(1).
TEST(XConnectionLossDeathTest, KilledXServerEndsTheProcessThroughTheCrashHook) {
    if (!testing::on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    for (const bool keyboard_connection_in_use : {false, true}) {
        SCOPED_TRACE(keyboard_connection_in_use ? "the keyboard is read on another thread"
                                                : "the toolkit alone");
        PrivateXServer x_server;
        ASSERT_FALSE(x_server.display().empty()) << "the X server did not start";
        EXPECT_EXIT(
            {
                ::setenv("DISPLAY", x_server.display().c_str(), 1);
                ::setenv("QT_QPA_PLATFORM", "xcb", 1);
                install_crash_hooks(print_trace_and_flush);
                LinuxUiLoop loop;
                if (keyboard_connection_in_use) {
                    std::thread([] {
                        X11KeyboardState keyboard;
                        for (;;) {
                            keyboard.read(KeySet{}.set());
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                    }).detach();
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                ::kill(x_server.pid(), SIGKILL);
                // Only the loss may end the process: a loop that ran out would exit with 0.
                loop.start_timer(std::chrono::seconds(10), [&loop] { loop.stop(); });
                loop.run();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(3), "TRACE<.*\nX11 Connection Lost: .*>");
    }
}

}  // namespace
}  // namespace tarvik::platform
