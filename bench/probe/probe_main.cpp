// Measures the program from outside, as a user and the sound server see it: keys go in through XTest, the
// microphones' state comes from the sound server's change events, tones from the speaker's monitor. Prints
// one line per measurement ("<what> <milliseconds>") for bench/run.sh to summarise.
//
//   tarvik_probe start LOG PROGRAM        opens the microphones, starts PROGRAM (output to LOG), prints its
//                                         pid, the time to all microphones muted and to its window shown;
//                                         PROGRAM keeps running
//   tarvik_probe toggle KEY PRESSES       presses KEY PRESSES times, each flipping the microphones
//   tarvik_probe ptt KEY PRESSES          holds KEY PRESSES times: open while held, closed on release
//   tarvik_probe short KEY PRESSES MS     toggle presses held only MS; counts the ones not reacted to
//   tarvik_probe beep KEY PRESSES         toggle presses; the time from the change to the tone's first sample
//   tarvik_probe storm KEY SECONDS RATE   RATE toggle presses a second for SECONDS
//   tarvik_probe motion SECONDS RATE      RATE mouse moves a second for SECONDS, a few pixels to and fro;
//                                         prints the moves sent
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/sound_watch.h"
#include "tone_watch.h"
#include "x_session.h"

namespace tarvik::bench {
namespace {

using std::chrono::milliseconds;
using watch::SoundWatch;

const std::vector<std::string> MICROPHONES = {"mic1", "mic2", "mic3"};
constexpr auto REACTION_BOUND = milliseconds(1000);

// The watch of the microphones, once the sound server has shown every one of them.
void await_microphones(SoundWatch& sound) {
    if (!sound.wait_present(Clock::now() + std::chrono::seconds(5))) {
        throw std::runtime_error("the sound server did not show every microphone");
    }
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A pause of random length, so that presses fall at every phase of the program's polling period.
void random_pause(std::mt19937& random, int from_ms, int to_ms) {
    std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(from_ms, to_ms)(random)));
}

int start(const std::string& log, const std::vector<std::string>& command) {
    SoundWatch sound(MICROPHONES);
    await_microphones(sound);
    XSession x;
    sound.set_all(false);
    const auto began = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        setsid();  // not ended with the probe: bench/run.sh ends it by its pid
        std::vector<char*> argv;
        for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::printf("pid %d\n", pid);
    std::fflush(stdout);
    const auto deadline = began + std::chrono::seconds(10);
    std::optional<double> muted_ms, window_ms;
    while ((!muted_ms || !window_ms) && Clock::now() < deadline) {
        if (!muted_ms && sound.all_are(true)) {
            muted_ms = ms_between(began, *sound.wait_all(true, deadline));
        }
        if (!window_ms && x.has_visible_window(pid)) window_ms = ms_between(began, Clock::now());
        std::this_thread::sleep_for(milliseconds(1));
    }
    if (muted_ms) std::printf("start_muted %.2f\n", *muted_ms);
    if (window_ms) std::printf("start_window %.2f\n", *window_ms);
    return muted_ms && window_ms ? 0 : 1;
}

// One press: key down, the reaction to it, key up after `hold` (and the reaction to the release when
// `release_changes`). Prints "<label> <ms>" per reaction, or "<label>_missed".
void press(XSession& x, SoundWatch& sound, const std::string& key, milliseconds hold, bool expect_muted,
           bool release_changes, const std::string& label) {
    const auto down = Clock::now();
    x.key(key, true);
    // The key goes up after `hold` whatever happened: a reaction that needs a longer press is a miss.
    auto changed = sound.wait_all(expect_muted, down + hold);
    std::this_thread::sleep_until(down + hold);
    const auto up = Clock::now();
    x.key(key, false);
    if (!changed) changed = sound.wait_all(expect_muted, down + REACTION_BOUND);
    if (changed) {
        std::printf("%s %.2f\n", label.c_str(), ms_between(down, *changed));
    } else {
        std::printf("%s_missed\n", label.c_str());
    }
    if (release_changes) {
        const auto closed = sound.wait_all(!expect_muted, up + REACTION_BOUND);
        if (closed) {
            std::printf("%s %.2f\n", label.c_str(), ms_between(up, *closed));
        } else {
            std::printf("%s_missed\n", label.c_str());
        }
    }
    std::fflush(stdout);
}

// Whether the microphones are muted, once all of them agree (an apply may be half done).
bool settled_state(SoundWatch& sound) {
    for (int tries = 0; tries < 200; ++tries) {
        if (sound.all_are(true)) return true;
        if (sound.all_are(false)) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    throw std::runtime_error("the microphones do not agree on a state");
}

int toggle(const std::string& key, int presses, milliseconds hold, const std::string& label) {
    SoundWatch sound(MICROPHONES);
    await_microphones(sound);
    XSession x;
    std::mt19937 random(12345);
    for (int i = 0; i < presses; ++i) {
        // The state is taken just before each press: a missed press leaves it as it was, and a reaction that
        // came later than the bound must not be taken for the reaction to this press.
        const bool muted = settled_state(sound);
        press(x, sound, key, hold, !muted, false, label);
        random_pause(random, 60, 140);
    }
    return 0;
}

int push_to_talk(const std::string& key, int presses) {
    SoundWatch sound(MICROPHONES);
    await_microphones(sound);
    XSession x;
    std::mt19937 random(23456);
    for (int i = 0; i < presses; ++i) {
        const int hold_ms = std::uniform_int_distribution<int>(80, 160)(random);
        press(x, sound, key, milliseconds(hold_ms), false, true, "ptt");
        random_pause(random, 60, 140);
    }
    return 0;
}

int beep(const std::string& key, int presses) {
    SoundWatch sound(MICROPHONES);
    await_microphones(sound);
    ToneWatch tones("spk.monitor");
    XSession x;
    std::mt19937 random(34567);
    for (int i = 0; i < presses; ++i) {
        const bool muted = settled_state(sound);
        const auto down = Clock::now();
        x.key(key, true);
        const auto changed = sound.wait_all(!muted, down + REACTION_BOUND);
        std::this_thread::sleep_until(down + milliseconds(60));
        x.key(key, false);
        if (!changed) {
            std::printf("beep_press_missed\n");
            continue;
        }
        // The tone is over well before the next press; what the monitor heard is looked at once it is in.
        std::this_thread::sleep_for(milliseconds(1000));
        if (const auto onset = tones.first_onset_after(*changed - milliseconds(20))) {
            std::printf("beep %.2f\n", ms_between(*changed, *onset));
        } else {
            std::printf("beep_missed\n");
        }
        std::fflush(stdout);
        random_pause(random, 100, 300);
    }
    return 0;
}

int storm(const std::string& key, int seconds, int rate) {
    XSession x;
    const auto period = std::chrono::microseconds(1000000 / rate);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (auto next = Clock::now(); next < end; next += period) {
        std::this_thread::sleep_until(next);
        x.key(key, true);
        std::this_thread::sleep_until(next + period / 2);
        x.key(key, false);
    }
    return 0;
}

int motion(int seconds, int rate) {
    XSession x;
    const auto period = std::chrono::nanoseconds(1000000000 / rate);
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::seconds(seconds);
    long moves = 0;
    for (auto next = begin; next < end; next += period) {
        std::this_thread::sleep_until(next);
        x.move(moves % 2 == 0 ? 3 : -3, moves % 4 < 2 ? 1 : -1);
        ++moves;
    }
    std::printf("motion_moves %ld\n", moves);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tarvik_probe start LOG PROGRAM | toggle|ptt|beep KEY PRESSES | "
                 "short KEY PRESSES MS | storm KEY SECONDS RATE | motion SECONDS RATE\n");
    return 2;
}

int run(const std::vector<std::string>& args) {
    if (args.size() >= 3 && args[0] == "start") return start(args[1], {args.begin() + 2, args.end()});
    if (args.size() == 3 && args[0] == "toggle")
        return toggle(args[1], std::stoi(args[2]), milliseconds(60), "toggle");
    if (args.size() == 3 && args[0] == "ptt") return push_to_talk(args[1], std::stoi(args[2]));
    if (args.size() == 3 && args[0] == "beep") return beep(args[1], std::stoi(args[2]));
    if (args.size() == 4 && args[0] == "short") {
        return toggle(args[1], std::stoi(args[2]), milliseconds(std::stoi(args[3])), "short");
    }
    if (args.size() == 4 && args[0] == "storm") return storm(args[1], std::stoi(args[2]), std::stoi(args[3]));
    if (args.size() == 3 && args[0] == "motion") return motion(std::stoi(args[1]), std::stoi(args[2]));
    return usage();
}

}  // namespace
}  // namespace tarvik::bench

int main(int argc, char** argv) {
    try {
        return tarvik::bench::run({argv + 1, argv + argc});
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tarvik_probe: %s\n", failure.what());
        return 1;
    }
}
