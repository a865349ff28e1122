#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "support/headless_session.h"

namespace tarvik::testing {

// A test in a private headless session of its own (X server, window manager, sound server with the fake
// microphones), skipped where the session's programs are not installed. A fixture built on it that has a
// SetUp of its own calls this one first and returns when IsSkipped().
class HeadlessSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto missing = HeadlessSession::missing_program(); !missing.empty()) {
            GTEST_SKIP() << missing << " is not installed";
        }
        session_ = std::make_unique<HeadlessSession>();
    }

    // Released here rather than in TearDown, so that a fixture's own TearDown cannot leave them out: a key
    // left down would stay down for the rest of this X server's life.
    ~HeadlessSessionTest() override {
        for (const auto& keysym : pressed_) {
            session_->run({"xdotool", "keyup", keysym});
        }
    }

    // A key pressed or released on the session's X server, as xdotool does.
    void key_down(const std::string& keysym) {
        session_->must_run({"xdotool", "keydown", keysym});
        pressed_.insert(keysym);
    }
    void key_up(const std::string& keysym) {
        session_->must_run({"xdotool", "keyup", keysym});
        pressed_.erase(keysym);
    }

    std::unique_ptr<HeadlessSession> session_;

  private:
    std::set<std::string> pressed_;
};

}  // namespace tarvik::testing
