#include "platform/linux/audio/beeper_pulse.h"
#include "platform/linux/audio/sine_tone.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_session_test.h"

extern char** environ;

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using tarvik::testing::HeadlessSession;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 44100;

// parec recording the speaker's monitor into a file for as long as the object lives, as one process started
// here and ended here.
class MonitorRecording {
  public:
    MonitorRecording(const HeadlessSession& session, const std::filesystem::path& file) {
        std::vector<std::string> argv{"parec",
                                      "--raw",
                                      "--format=s16le",
                                      "--rate=" + std::to_string(RATE),
                                      "--channels=1",
                                      "--latency-msec=10",
                                      "-d",
                                      "spk.monitor",
                                      file.string()};
        std::vector<std::string> entries;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            if (session.environment().count(text.substr(0, text.find('='))) == 0) {
                entries.push_back(text);
            }
        }
        for (const auto& [name, value] : session.environment()) {
            entries.push_back(name + "=" + value);
        }
        std::vector<char*> args;
        std::vector<char*> env;
        for (auto& arg : argv) {
            args.push_back(arg.data());
        }
        for (auto& entry : entries) {
            env.push_back(entry.data());
        }
        args.push_back(nullptr);
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid_, "parec", &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error("cannot start parec");
        }
    }

    ~MonitorRecording() { stop(); }

    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // parec writes what it has and ends on SIGINT; it is killed if it does not.
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGINT);
        const auto deadline = Clock::now() + 5s;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// One stretch of sound in a recording, between silences.
struct Sound {
    std::vector<double> samples;
};

std::vector<Sound> sounds_in(const std::vector<std::int16_t>& recording) {
    // A tone's fades start and end far below this; silence on a null sink is exact zeros.
    constexpr int THRESHOLD = 30;
    constexpr std::size_t GAP = RATE / 50;  // 20 ms of silence separates two sounds
    std::vector<Sound> sounds;
    std::size_t quiet = GAP;
    for (const std::int16_t sample : recording) {
        const bool loud = std::abs(sample) > THRESHOLD;
        if (loud && quiet >= GAP) {
            sounds.emplace_back();
        }
        if (!sounds.empty() && (loud || quiet < GAP)) {
            sounds.back().samples.push_back(sample);
        }
        quiet = loud ? 0 : quiet + 1;
    }
    for (auto& sound : sounds) {
        while (!sound.samples.empty() && std::abs(sound.samples.back()) <= THRESHOLD) {
            sound.samples.pop_back();
        }
    }
    return sounds;
}

// The frequency, in whole Hz from 50 to 5000, with the most energy (Goertzel's single-bin DFT).
int dominant_frequency(const std::vector<double>& samples) {
    int best = 0;
    double best_power = -1;
    for (int frequency = 50; frequency <= 5000; ++frequency) {
        const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / RATE);
        double previous = 0;
        double before_previous = 0;
        for (const double sample : samples) {
            const double current = sample + coefficient * previous - before_previous;
            before_previous = previous;
            previous = current;
        }
        const double power = previous * previous + before_previous * before_previous -
                             coefficient * previous * before_previous;
        if (power > best_power) {
            best_power = power;
            best = frequency;
        }
    }
    return best;
}

double peak(const std::vector<double>& samples, std::size_t from, std::size_t to) {
    double highest = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i) {
        highest = std::max(highest, std::abs(samples[i]));
    }
    return highest;
}

class PulseBeeperTest : public testing::HeadlessSessionTest {
  protected:
    void SetUp() override {
        if (!testing::on_path("parec")) {
            GTEST_SKIP() << "parec is not installed";
        }
        HeadlessSessionTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        file_ =
            std::filesystem::temp_directory_path() / ("tarvik-beeps-" + std::to_string(::getpid()) + ".raw");
    }

    void TearDown() override { std::filesystem::remove(file_); }

    std::vector<std::int16_t> recorded() const {
        std::ifstream file(file_, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::vector<std::int16_t> samples(bytes.size() / 2);
        std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
        return samples;
    }

    // What the speaker played while `play` ran. A PulseAudio null sink hands its audio to the monitor up to
    // about 2 s late, so the recording goes on until a sound has come out and been followed by silence.
    std::vector<Sound> sounds_during(const std::function<void()>& play) {
        MonitorRecording recording(*session_, file_);
        const auto deadline = Clock::now() + 10s;
        while (session_->must_run({"pactl", "list", "short", "source-outputs"}).empty()) {
            if (Clock::now() > deadline) {
                throw std::runtime_error("parec did not start recording");
            }
            std::this_thread::sleep_for(20ms);
        }
        play();
        constexpr std::size_t TRAILING_SILENCE = RATE / 5;
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            const auto samples = recorded();
            const auto last_loud = std::find_if(samples.rbegin(), samples.rend(),
                                                [](std::int16_t s) { return std::abs(s) > 30; });
            if (last_loud != samples.rend() &&
                static_cast<std::size_t>(last_loud - samples.rbegin()) > TRAILING_SILENCE) {
                break;
            }
        }
        recording.stop();
        return sounds_in(recorded());
    }

    // The sounds of one beep, recorded alone. A null sink that has just started (a new session, a restarted
    // server) can swallow a tone or start it late while the machine is busy: a beep that is not heard is
    // tried again, up to three times; what is heard must still be exactly one tone.
    std::vector<Sound> sounds_of_beep(const std::function<void()>& beep) {
        std::vector<Sound> sounds;
        for (int attempt = 0; attempt < 3 && sounds.empty(); ++attempt) {
            sounds = sounds_during(beep);
        }
        return sounds;
    }

    std::filesystem::path file_;
};

TEST_F(PulseBeeperTest, TonesComeOutOfTheSpeakerAtTheirFrequency) {
    PulseBeeper beeper(session_->pulse_server());
    // One tone per recording: a PulseAudio null sink that has just started playing renders well ahead, and
    // tones started within that time come out on top of each other.
    for (const int frequency : {300, 750}) {
        SCOPED_TRACE(frequency);
        const auto sounds = sounds_of_beep([&] {
            const auto start = Clock::now();
            beeper.beep(frequency, 200);
            EXPECT_GE(Clock::now() - start, 200ms) << "beep() returned before the tone was over";
        });
        ASSERT_EQ(sounds.size(), 1U);
        EXPECT_NEAR(dominant_frequency(sounds[0].samples), frequency, 3);
    }
}

TEST_F(PulseBeeperTest, SeveralThreadsBeepAtOnce) {
    PulseBeeper beeper(session_->pulse_server());
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (std::size_t i = 0; i < failures.size(); ++i) {
        threads.emplace_back([&beeper, &failures, i] {
            try {
                beeper.beep(400 + 100 * static_cast<int>(i % 3), 100);
            } catch (const std::exception&) {
                failures[i] = 1;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
}

TEST_F(PulseBeeperTest, BeepsAgainAfterTheServerRestarted) {
    PulseBeeper beeper(session_->pulse_server());
    beeper.beep(750, 50);  // connected, and the tone is in the old server's cache
    session_->restart_sound();
    const auto sounds = sounds_of_beep([&] { beeper.beep(750, 200); });
    ASSERT_EQ(sounds.size(), 1U);
    EXPECT_NEAR(dominant_frequency(sounds[0].samples), 750, 3);
}

TEST(SineTone, HasItsFrequencyAndLengthAndFadesInAndOut) {
    for (const int frequency : {300, 750}) {
        SCOPED_TRACE(frequency);
        const auto tone = sine_tone(frequency, 200, RATE);
        const std::vector<double> samples(tone.begin(), tone.end());
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(RATE / 5));
        EXPECT_EQ(dominant_frequency(samples), frequency);
        const double full = peak(samples, 0, samples.size());
        EXPECT_NEAR(full, 16383, 20);
        // Without the fades the first and last millisecond would reach nearly the full level.
        EXPECT_LT(peak(samples, 0, RATE / 1000), full * 0.3);
        EXPECT_LT(peak(samples, samples.size() - RATE / 1000, samples.size()), full * 0.3);
        EXPECT_EQ(samples.front(), 0);
        EXPECT_LT(std::abs(samples.back()), 100);
    }
    EXPECT_EQ(sine_tone(440, 1, RATE).size(), 44U);  // shorter than both fades together
}

TEST(PulseBeeperWithoutServer, BeepFails) {
    PulseBeeper beeper("unix:/nonexistent/tarvik/pulse/native");
    EXPECT_THROW(beeper.beep(750, 50), std::runtime_error);
}

}  // namespace
}  // namespace tarvik::platform
