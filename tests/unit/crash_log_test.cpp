/*
 * Tests how crash entries are formatted, appended to the log file and echoed to standard output.
 * The fixture builds a CrashLog over an in-memory file map, a codec that refuses non-ASCII text
 * and a fake clock, and gathers the echo in a string. One log_crash call can thus be checked in
 * two places, the file's contents and the echoed text. The last two tests use real threads to
 * check that entries stay whole and that a blocked echo holds up no other thread.
 */
#include "app/crash_log.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_local_clock.h"

namespace tarvik {
namespace {

class AppendOnlyFiles final : public platform::Files {
  public:
    std::filesystem::path home_directory() override { return "/home/test"; }
    std::optional<std::string> read_file(const std::filesystem::path&, std::size_t) override {
        return std::nullopt;
    }
    bool replace_file(const std::filesystem::path&, std::string_view) override { return false; }
    bool append_to_file(const std::filesystem::path& path, std::string_view bytes) override {
        if (fail_appends) {
            return false;
        }
        // operator[] creates an empty entry on the first append, so a missing file needs no
        // separate step. Nothing here locks the map; the threaded tests rely on CrashLog to make
        // its appends one at a time.
        files[path.generic_string()] += bytes;
        return true;
    }
    std::map<std::string, std::string> files;
    bool fail_appends = false;
};

// Stands for a file encoding without "ö".
class AsciiOnlyCodec final : public platform::TextCodec {
  public:
    std::optional<std::string> utf8_to_file_encoding(std::string_view utf8) override {
        // Read as unsigned char, since a signed char would make 0xC3 negative and let it pass the
        // check below.
        for (unsigned char c : utf8) {
            if (c >= 0x80) {
                return std::nullopt;
            }
        }
        return std::string(utf8);
    }
    std::optional<std::string> file_encoding_to_utf8(std::string_view bytes) override {
        return std::string(bytes);
    }
};

class CrashLogTest : public ::testing::Test {
  protected:
    // Yields an empty string when nothing was ever appended, so tests can check for a lost entry
    // without looking up the key first.
    const std::string& log_file() { return files.files["/home/test/deverer_crash_log.txt"]; }

    AppendOnlyFiles files;
    AsciiOnlyCodec codec;
    fake::FakeLocalClock clock;
    std::mutex output_lock;  // the echo comes from several threads at once
    std::string standard_output;
    CrashLog crash_log{files, codec, clock, [this](std::string_view text) {
                           std::lock_guard lock(output_lock);
                           standard_output += text;
                       }};
};

TEST(CrashEntryFormat, TimestampAndLineBreaks) {
    // 890 microseconds are padded to six digits, and each \n becomes \r\n. One more line break
    // closes the entry, so text that already ends in a newline leaves a blank line behind it.
    EXPECT_EQ(format_crash_entry({2026, 3, 4, 5, 6, 7, 890}, "IO Loop Crash: x\ntrace line\n"),
              "[2026-03-04 05:06:07.000890] IO Loop Crash: x\r\ntrace line\r\n\r\n");
    EXPECT_EQ(format_crash_entry({2026, 12, 31, 23, 59, 59, 0}, "whole second"),
              "[2026-12-31 23:59:59] whole second\r\n");
}

TEST_F(CrashLogTest, AppendsEntriesAndEchoesThemToStandardOutput) {
    crash_log.log_crash("first");
    // With zero microseconds the fraction is left out of the second entry's timestamp.
    clock.time.microsecond = 0;
    exception_hook(crash_log, "std::runtime_error: boom\n");
    EXPECT_EQ(log_file(),
              "[2026-12-16 09:05:07.000042] first\r\n"
              "[2026-12-16 09:05:07] Unhandled Exception:\r\nstd::runtime_error: boom\r\n\r\n");
    EXPECT_EQ(standard_output,
              "CRITICAL ERROR:\nfirst\nCRITICAL ERROR:\nUnhandled Exception:\nstd::runtime_error: boom\n\n");
}

TEST_F(CrashLogTest, EntryThatCannotBeWrittenIsLostButStillEchoed) {
    // The codec returns nullopt for the two bytes of "ö", so this entry fails at encoding; the
    // next one fails at the append.
    crash_log.log_crash("IO Loop Crash: unknown key \"\xc3\xb6\"");
    files.fail_appends = true;
    crash_log.log_crash("disk full");
    EXPECT_TRUE(log_file().empty());
    EXPECT_NE(standard_output.find("disk full"), std::string::npos);
    EXPECT_NE(standard_output.find("\xc3\xb6"), std::string::npos);
}

TEST_F(CrashLogTest, EntriesFromSeveralThreadsNeverInterleave) {
    const std::string long_message(4000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                crash_log.log_crash(long_message);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::string entry = format_crash_entry(clock.time, long_message);
    // The fake clock stands still, so all 4 * 50 = 200 entries are identical and the file must be
    // an exact repetition of one of them.
    ASSERT_EQ(log_file().size(), entry.size() * 200);
    for (std::size_t at = 0; at < log_file().size(); at += entry.size()) {
        ASSERT_EQ(log_file().compare(at, entry.size(), entry), 0) << "entry at " << at;
    }
}

// A standard output nobody reads blocks its writer; the entries of other threads must still reach the file.
TEST(CrashLogEcho, BlockedStandardOutputHoldsUpOnlyItsOwnCaller) {
    AppendOnlyFiles files;
    AsciiOnlyCodec codec;
    fake::FakeLocalClock clock;
    std::mutex lock;
    std::condition_variable changed;
    bool first_echo_started = false;
    bool output_unblocked = false;
    CrashLog crash_log(files, codec, clock, [&](std::string_view text) {
        if (text.find("stuck") == std::string_view::npos) return;
        std::unique_lock guard(lock);
        first_echo_started = true;
        changed.notify_all();
        // Waiting releases the mutex, which lets the test's thread see first_echo_started and
        // later set output_unblocked.
        changed.wait(guard, [&] { return output_unblocked; });
    });

    std::thread stuck([&] { crash_log.log_crash("stuck"); });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return first_echo_started; });
    }
    // Held up, this would wait for the stuck echo for good; the bound only turns that into a failure.
    auto later = std::async(std::launch::async, [&] { crash_log.log_crash("IO Loop Crash: later"); });
    // EXPECT lets the test carry on after a failure; returning here would destroy the still
    // joinable thread and terminate the program.
    EXPECT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(files.files["/home/test/deverer_crash_log.txt"].find("later"), std::string::npos);
    {
        std::lock_guard guard(lock);
        output_unblocked = true;
    }
    changed.notify_all();
    stuck.join();
    later.wait();
}

}  // namespace
}  // namespace tarvik
