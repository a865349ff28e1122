#include "mute/loop_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace tarvik {
namespace {

using platform::ControlVerb;
using Outcome = LoopCommands::Answer::Outcome;
using namespace std::chrono_literals;

LoopCommands::Answer applied(MuteState state) {
    return {Outcome::Applied, state};
}
const LoopCommands::Answer LOOP_ENDED{Outcome::LoopEnded, MuteState::Muted};

// Stands in for the loop's thread: takes whatever was posted, and answers with the state it is given.
class LoopStandIn {
  public:
    explicit LoopStandIn(LoopCommands& commands) : commands_(commands) {}

    // Runs cycles until one took a verb and answered `state`.
    void answer_next(MuteState state) {
        std::vector<ControlVerb> verbs;
        while (verbs.empty()) {
            commands_.take(verbs);
            std::this_thread::yield();
        }
        taken.insert(taken.end(), verbs.begin(), verbs.end());
        commands_.applied(state);
    }

    std::vector<ControlVerb> taken;

  private:
    LoopCommands& commands_;
};

TEST(LoopCommands, PosterGetsTheStateOfTheCycleThatTookItsVerbAndWakesTheLoop) {
    LoopCommands commands;
    LoopStandIn loop(commands);
    std::thread loop_thread([&] { loop.answer_next(MuteState::Open); });
    int wakes = 0;
    EXPECT_EQ(commands.post_and_wait(ControlVerb::Toggle, 10s, [&] { ++wakes; }), applied(MuteState::Open));
    loop_thread.join();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(loop.taken, std::vector<ControlVerb>{ControlVerb::Toggle});
}

TEST(LoopCommands, CycleThatTookNothingAnswersNobody) {
    LoopCommands commands;
    std::atomic<bool> posted{false};
    LoopCommands::Answer answer;
    std::thread poster(
        [&] { answer = commands.post_and_wait(ControlVerb::Unmute, 10s, [&] { posted = true; }); });
    while (!posted) {
        std::this_thread::yield();
    }
    // An answer for a cycle that took verbs before this one was posted is not its answer.
    commands.applied(MuteState::Muted);
    std::vector<ControlVerb> verbs;
    commands.take(verbs);
    commands.applied(MuteState::Open);
    poster.join();
    EXPECT_EQ(answer, applied(MuteState::Open));
}

// A verb the loop has not taken when the wait ends is taken back, so that "failed" stays true; one a cycle
// has taken is applied whatever the clock says, and its poster is told that.
TEST(LoopCommands, VerbNotTakenInTimeIsWithdrawnAndOneTakenIsToldAsStillApplying) {
    LoopCommands commands;
    EXPECT_EQ(commands.post_and_wait(ControlVerb::Unmute, 20ms, {}).outcome, Outcome::Withdrawn);
    std::vector<ControlVerb> verbs;
    commands.take(verbs);
    EXPECT_TRUE(verbs.empty()) << "a withdrawn verb never reaches the loop";

    // The loop takes the verb as soon as it is posted, then hangs in its cycle (a sound server that does not
    // answer) past the wait.
    const auto stuck_cycle = [&] { commands.take(verbs); };
    EXPECT_EQ(commands.post_and_wait(ControlVerb::Unmute, 20ms, stuck_cycle).outcome, Outcome::StillApplying);
    EXPECT_EQ(verbs, std::vector<ControlVerb>{ControlVerb::Unmute});

    // Verbs posted around a withdrawn one keep their answers.
    verbs.clear();
    std::atomic<bool> posted{false};
    LoopCommands::Answer later;
    std::thread poster(
        [&] { later = commands.post_and_wait(ControlVerb::Mute, 10s, [&] { posted = true; }); });
    while (!posted) {
        std::this_thread::yield();
    }
    EXPECT_EQ(commands.post_and_wait(ControlVerb::Toggle, 1ms, {}).outcome, Outcome::Withdrawn);
    commands.take(verbs);
    commands.applied(MuteState::Muted);
    poster.join();
    EXPECT_EQ(verbs, std::vector<ControlVerb>{ControlVerb::Mute});
    EXPECT_EQ(later, applied(MuteState::Muted));
}

TEST(LoopCommands, EndedLoopReleasesWaitersAtOnceAndRefusesNewVerbs) {
    LoopCommands commands;
    std::atomic<bool> posted{false};
    LoopCommands::Answer answer = applied(MuteState::Muted);
    const auto started = std::chrono::steady_clock::now();
    std::thread poster(
        [&] { answer = commands.post_and_wait(ControlVerb::Toggle, 60s, [&] { posted = true; }); });
    while (!posted) {
        std::this_thread::yield();
    }
    commands.close();
    poster.join();
    EXPECT_EQ(answer, LOOP_ENDED);
    EXPECT_TRUE(commands.ended());
    // Far below the wait's bound: the end released it, not the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

    int wakes = 0;
    EXPECT_EQ(commands.post_and_wait(ControlVerb::Toggle, 60s, [&] { ++wakes; }), LOOP_ENDED);
    EXPECT_EQ(wakes, 0) << "nobody to wake";
    std::vector<ControlVerb> verbs;
    commands.take(verbs);
    EXPECT_TRUE(verbs.empty());
}

TEST(LoopCommands, VerbsOfManyPostersAreTakenOnceEachAndAllAnswered) {
    LoopCommands commands;
    constexpr int POSTERS = 8;
    std::vector<std::thread> posters;
    std::atomic<int> answered{0};
    for (int i = 0; i < POSTERS; ++i) {
        posters.emplace_back([&] {
            if (commands.post_and_wait(ControlVerb::Toggle, 10s, {}) == applied(MuteState::Muted)) {
                ++answered;
            }
        });
    }
    LoopStandIn loop(commands);
    while (loop.taken.size() < POSTERS) {
        loop.answer_next(MuteState::Muted);
    }
    for (auto& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(answered, POSTERS);
    EXPECT_EQ(loop.taken.size(), static_cast<std::size_t>(POSTERS));
}

}  // namespace
}  // namespace tarvik
