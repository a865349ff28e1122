#include "platform/windows/keys/hook_sentinel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace tarvik::platform {
namespace {

using Clock = HookSentinel::Clock;
using std::chrono::milliseconds;

constexpr KeyStroke down(PhysicalKey key) {
    return {key, true};
}
constexpr KeyStroke up(PhysicalKey key) {
    return {key, false};
}

// One thing that reaches the hook thread at `at_ms`: an event of the hook (expect: passed on), one of raw
// input (which may or may not count on its own; expect: what is passed on), or the due check (expect: the
// hook is gone, and what is passed on).
struct Step {
    enum Kind { Hook, Raw, UnvouchedRaw, Check } kind;
    int at_ms;
    std::optional<KeyStroke> stroke;
    bool hook_gone = false;
    std::vector<KeyStroke> passed;
};

Step hook(KeyStroke stroke, int at_ms, bool passed = true) {
    return {Step::Hook, at_ms, stroke, false, passed ? std::vector{stroke} : std::vector<KeyStroke>{}};
}
Step raw(KeyStroke stroke, int at_ms, std::vector<KeyStroke> passed = {}) {
    return {Step::Raw, at_ms, stroke, false, std::move(passed)};
}
Step unvouched_raw(KeyStroke stroke, int at_ms) {
    return {Step::UnvouchedRaw, at_ms, stroke, false, {}};
}
Step check(int at_ms, bool hook_gone, std::vector<KeyStroke> passed = {}) {
    return {Step::Check, at_ms, std::nullopt, hook_gone, std::move(passed)};
}

struct SentinelCase {
    const char* name;
    std::vector<Step> steps;
};

constexpr PhysicalKey F1 = PhysicalKey::F1;
constexpr PhysicalKey V = PhysicalKey::V;

TEST(HookSentinelTest, TellsALostHookAndCarriesItsKeys) {
    const SentinelCase cases[] = {
        {"the hook first, raw input's copy after: nothing twice, nothing due",
         {hook(down(F1), 0), raw(down(F1), 0), check(500, false), hook(up(F1), 600), raw(up(F1), 600),
          check(1000, false)}},
        {"raw input first, the hook's copy within the grace: the hook is there",
         {raw(down(F1), 0), hook(down(F1), 40), check(100, false), check(1000, false)}},
        {"a raw down the hook never delivered: gone at the grace, and the press still counts",
         {raw(down(F1), 0), check(99, false), check(100, true, {down(F1)}), raw(up(F1), 150, {up(F1)}),
          raw(down(V), 160, {down(V)})}},
        {"the new hook delivers again: raw input stops standing in",
         {raw(down(F1), 0), check(100, true, {down(F1)}), hook(down(V), 200), raw(down(V), 200),
          raw(up(V), 210), hook(up(V), 215), check(400, false)}},
        // A down passed on twice around its up would be a second press: the toggle would fire again.
        {"late copies of what raw input passed on are not passed again",
         {raw(down(F1), 0), check(100, true, {down(F1)}), raw(up(F1), 120, {up(F1)}),
          hook(down(F1), 130, false), hook(up(F1), 131, false), hook(down(F1), 500), raw(down(F1), 500)}},
        {"a press the new hook missed is not held against its next one",
         {raw(down(F1), 0), check(100, true, {down(F1)}), hook(up(F1), 300), raw(up(F1), 300),
          hook(down(F1), 400), raw(down(F1), 400)}},
        {"what raw input cannot vouch for shows the loss but is not passed on",
         {unvouched_raw(down(F1), 0), check(100, true), unvouched_raw(up(F1), 110), check(300, false)}},
        {"events that waited are passed on in their order",
         {raw(down(V), 0), raw(down(F1), 10), raw(up(V), 20), check(100, true, {down(V), down(F1), up(V)})}},
        // Wine gives raw input only to a process with the focus: a stream may miss what the other reports.
        {"a raw event matches a recent hook event only",
         {hook(down(F1), 0), hook(up(F1), 10), raw(down(F1), 2000), check(2100, true, {down(F1)})}},
    };
    for (const SentinelCase& sentinel_case : cases) {
        HookSentinel sentinel;
        const Clock::time_point start{};
        int index = 0;
        for (const Step& step : sentinel_case.steps) {
            const Clock::time_point now = start + milliseconds(step.at_ms);
            SCOPED_TRACE(::testing::Message() << sentinel_case.name << ", step " << index++);
            switch (step.kind) {
                case Step::Hook:
                    EXPECT_EQ(sentinel.from_hook(*step.stroke, now), !step.passed.empty());
                    break;
                case Step::Raw:
                case Step::UnvouchedRaw: {
                    const std::optional<KeyStroke> passed =
                        sentinel.from_raw(*step.stroke, step.kind == Step::Raw, now);
                    EXPECT_EQ(passed ? std::vector{*passed} : std::vector<KeyStroke>{}, step.passed);
                    break;
                }
                case Step::Check: {
                    const std::optional<Clock::time_point> due = sentinel.check_due();
                    EXPECT_EQ(due && *due <= now, step.hook_gone) << "the check was due";
                    const HookSentinel::Verdict verdict = sentinel.check(now);
                    EXPECT_EQ(verdict.hook_gone, step.hook_gone);
                    EXPECT_EQ(verdict.pass_on, step.passed);
                    break;
                }
            }
        }
    }
}

// The hook thread waits for nothing while the keyboard is idle: only a raw event that waits makes a check
// due.
TEST(HookSentinelTest, NothingIsDueUnlessARawEventWaits) {
    HookSentinel sentinel;
    const Clock::time_point start{};
    EXPECT_FALSE(sentinel.check_due());
    EXPECT_TRUE(sentinel.from_hook(down(F1), start));
    EXPECT_FALSE(sentinel.check_due());
    EXPECT_FALSE(sentinel.from_raw(down(V), true, start + milliseconds(5)));
    EXPECT_EQ(sentinel.check_due(), start + milliseconds(5) + HookSentinel::GRACE);
    EXPECT_TRUE(sentinel.from_hook(down(V), start + milliseconds(6)));
    EXPECT_FALSE(sentinel.check_due());
}

}  // namespace
}  // namespace tarvik::platform
