#include "platform/linux/system/files_posix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/environment_variable.h"
#include "support/temporary_directory.h"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

// Every test works in a private folder of its own, removed afterwards.
class LinuxFilesTest : public ::testing::Test {
  protected:
    static void write_raw(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
        std::ofstream(path, std::ios::binary) << bytes;
        fs::permissions(path, mode);
    }
    static std::string read_raw(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions(); }
    // The folder's entries, to show that no temporary file is left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path settings_file() const { return folder / ".settings.json"; }

    const testing::TemporaryDirectory folder_{"tarvik-files"};
    const fs::path& folder = folder_.path();
    LinuxFiles files;
};

TEST_F(LinuxFilesTest, ReadsWholeRegularFileByteForByteUpToTheLimit) {
    // Larger than one read, with bytes that text-mode reading would alter or stop at.
    std::string bytes = std::string("a\r\n\0b\x1a\xff", 7);
    while (bytes.size() < 200000) bytes += bytes;
    write_raw(settings_file(), bytes);
    EXPECT_EQ(files.read_file(settings_file(), SIZE_MAX), bytes);
    EXPECT_EQ(files.read_file(settings_file(), bytes.size()), bytes);
    EXPECT_EQ(files.read_file(settings_file(), bytes.size() - 1), std::nullopt);
    EXPECT_EQ(files.read_file(settings_file(), 10), std::nullopt);

    write_raw(folder / "empty", "");
    EXPECT_EQ(files.read_file(folder / "empty", 0), "");
}

TEST_F(LinuxFilesTest, ReadGivesNothingForMissingPathOrDirectory) {
    EXPECT_EQ(files.read_file(settings_file(), SIZE_MAX), std::nullopt);
    fs::create_directory(settings_file());
    EXPECT_EQ(files.read_file(settings_file(), SIZE_MAX), std::nullopt);
}

// A FIFO at the settings or crash-log path: a plain open() for reading waits for a writer (and one for
// writing for a reader) without end, which would hold up the start before the first mute. Every operation
// must fail at once instead, whether or not another process holds the FIFO's other end.
TEST_F(LinuxFilesTest, FifoAtThePathFailsEveryOperationWithoutWaiting) {
    ASSERT_EQ(::mkfifo(settings_file().c_str(), 0644), 0);
    for (const bool other_end_open : {false, true}) {
        SCOPED_TRACE(other_end_open ? "another process holds the FIFO open" : "nobody holds the FIFO open");
        const int other_end = other_end_open ? ::open(settings_file().c_str(), O_RDWR | O_NONBLOCK) : -1;
        auto attempts = std::async(std::launch::async, [this] {
            return std::vector<bool>{files.read_file(settings_file(), SIZE_MAX).has_value(),
                                     files.replace_file(settings_file(), "{}"),
                                     files.append_to_file(settings_file(), "entry")};
        });
        if (attempts.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Opening both ends releases whatever open() waits, so the test ends with its failure.
            const int release = ::open(settings_file().c_str(), O_RDWR | O_NONBLOCK);
            ADD_FAILURE() << "an operation on a FIFO did not return";
            attempts.wait();
            ::close(release);
        }
        EXPECT_EQ(attempts.get(), (std::vector<bool>{false, false, false}));
        EXPECT_TRUE(fs::is_fifo(settings_file()));
        if (other_end >= 0) ::close(other_end);
    }
}

TEST_F(LinuxFilesTest, ReplaceCreatesNewFileWithTheUmaskMode) {
    const mode_t umask_now = ::umask(0);
    ::umask(umask_now);

    ASSERT_TRUE(files.replace_file(settings_file(), "{}"));
    EXPECT_EQ(read_raw(settings_file()), "{}");
    EXPECT_EQ(mode_of(settings_file()), fs::perms(0666 & ~umask_now));
    EXPECT_EQ(entries(), std::vector<std::string>{".settings.json"});
}

TEST_F(LinuxFilesTest, ReplaceSwapsContentKeepsModeAndLeavesNoTemporaryFile) {
    write_raw(settings_file(), "old content that is longer", fs::perms(0640));

    ASSERT_TRUE(files.replace_file(settings_file(), "new"));
    EXPECT_EQ(read_raw(settings_file()), "new");
    EXPECT_EQ(mode_of(settings_file()), fs::perms(0640));
    EXPECT_EQ(entries(), std::vector<std::string>{".settings.json"});
}

// The tests run as root, for whom every file is writable; the mode still says read-only.
TEST_F(LinuxFilesTest, ReplaceRefusesReadOnlyFile) {
    write_raw(settings_file(), "old", fs::perms(0444));

    EXPECT_FALSE(files.replace_file(settings_file(), "new"));
    EXPECT_EQ(read_raw(settings_file()), "old");
    EXPECT_EQ(mode_of(settings_file()), fs::perms(0444));
    EXPECT_EQ(entries(), std::vector<std::string>{".settings.json"});
}

TEST_F(LinuxFilesTest, ReplaceFailsOnDirectoryOrMissingFolder) {
    fs::create_directory(settings_file());
    EXPECT_FALSE(files.replace_file(settings_file(), "new"));
    EXPECT_TRUE(fs::is_directory(settings_file()));
    EXPECT_EQ(entries(), std::vector<std::string>{".settings.json"});

    EXPECT_FALSE(files.replace_file(folder / "missing" / "file", "new"));
}

// A write that fails half-way (here: the file size limit, standing in for a full disk) must leave the old
// file whole and take the partly written temporary file away.
TEST_F(LinuxFilesTest, WriteFailingHalfWayKeepsOldFileWhole) {
    const std::string old_content = "{\"hotkey\": \"f2\"}";
    write_raw(settings_file(), old_content);

    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_signal = ::signal(SIGXFSZ, SIG_IGN);  // report EFBIG instead of ending the process
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    const bool replaced = files.replace_file(settings_file(), std::string(100000, 'x'));

    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_signal);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(read_raw(settings_file()), old_content);
    EXPECT_EQ(entries(), std::vector<std::string>{".settings.json"});
}

// A save killed between creating its new file and the rename (here by the file size limit's signal, which
// ends the process in the middle of the write) must leave no file behind: the new file has no name yet.
TEST_F(LinuxFilesTest, SaveKilledHalfWayLeavesNoTemporaryFile) {
    {
        const int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (probe < 0) GTEST_SKIP() << "this file system has no unnamed files; saves use a named one here";
        ::close(probe);
    }
    write_raw(settings_file(), "old");
    EXPECT_EXIT(
        {
            rlimit small{};
            ::getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 4096;
            ::signal(SIGXFSZ, SIG_DFL);
            ::setrlimit(RLIMIT_FSIZE, &small);
            static_cast<void>(files.replace_file(settings_file(), std::string(100000, 'x')));
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(read_raw(settings_file()), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{".settings.json"});
}

// What a killed save left behind (the named way) goes with the next save; only the target's own temporary
// names that are old enough to belong to no running save, nothing else.
TEST_F(LinuxFilesTest, SaveRemovesStaleTemporaryFilesOfItsOwnNameOnly) {
    write_raw(settings_file(), "old");
    const std::vector<std::string> stale = {".settings.json.tmp-a1b2c3d4", ".settings.json.tmp-00000000"};
    const std::vector<std::string> kept = {
        ".settings.json.tmp-A1B2C3D4",   // not our alphabet
        ".settings.json.tmp-a1b2c3d",    // too short
        ".settings.json.tmp-a1b2c3d45",  // too long
        ".settings.json.tmp-a1b2c3d4.bak", "other.json.tmp-a1b2c3d4", ".settings.json.bak",
        "x.settings.json.tmp-a1b2c3d4",
    };
    for (const auto& name : stale) write_raw(folder / name, "left by a killed save");
    for (const auto& name : kept) write_raw(folder / name, "not ours");
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const auto& name : stale) fs::last_write_time(folder / name, long_ago);
    for (const auto& name : kept) fs::last_write_time(folder / name, long_ago);
    write_raw(folder / ".settings.json.tmp-zzzzzzzz", "a save running right now");

    ASSERT_TRUE(files.replace_file(settings_file(), "new"));

    std::vector<std::string> expected = kept;
    expected.push_back(".settings.json");
    expected.push_back(".settings.json.tmp-zzzzzzzz");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(read_raw(settings_file()), "new");
}

TEST_F(LinuxFilesTest, ReplaceThroughSymlinkUpdatesTargetAndKeepsLink) {
    fs::create_directory(folder / "dotfiles");
    write_raw(folder / "dotfiles" / "settings.json", "old");
    fs::create_symlink(folder / "dotfiles" / "settings.json", settings_file());

    ASSERT_TRUE(files.replace_file(settings_file(), "new"));
    EXPECT_TRUE(fs::is_symlink(settings_file()));
    EXPECT_EQ(read_raw(folder / "dotfiles" / "settings.json"), "new");
}

TEST_F(LinuxFilesTest, AppendCreatesThenAppends) {
    const fs::path log = folder / "crash_log.txt";
    ASSERT_TRUE(files.append_to_file(log, "first\r\n"));
    ASSERT_TRUE(files.append_to_file(log, "second\r\n"));
    EXPECT_EQ(read_raw(log), "first\r\nsecond\r\n");
}

TEST_F(LinuxFilesTest, AppendFailsOnDirectoryOrMissingFolder) {
    fs::create_directory(folder / "crash_log.txt");
    EXPECT_FALSE(files.append_to_file(folder / "crash_log.txt", "entry"));
    EXPECT_FALSE(files.append_to_file(folder / "missing" / "crash_log.txt", "entry"));
}

// A home the program may not trust to lead where it says: another user's (root running with that user's HOME,
// as `sudo -E` gives), or the running user's own but writable by others. A link there is never followed:
// neither a save nor an append reaches a file elsewhere, and standard error says why. Regular files there are
// still written.
TEST_F(LinuxFilesTest, ALinkInAFolderOthersControlIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    struct Case {
        const char* name;
        uid_t owner;
        fs::perms mode;
    };
    const uid_t other_user = 4242;
    const std::vector<Case> cases = {
        {"another user's home", other_user, fs::perms(0755)},
        {"a home anyone may write to", ::geteuid(), fs::perms(0777)},
    };
    for (const auto& c : cases) {
        const testing::TemporaryDirectory outside{"tarvik-outside"};
        const fs::path elsewhere = outside.path() / "private.conf";
        write_raw(elsewhere, "secret", fs::perms(0640));
        const fs::path home = folder / c.name;
        fs::create_directory(home);
        fs::create_symlink(elsewhere, home / ".settings.json");
        fs::create_symlink(elsewhere, home / "crash_log.txt");
        ASSERT_EQ(::chown(home.c_str(), c.owner, c.owner), 0);
        fs::permissions(home, c.mode);

        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(files.replace_file(home / ".settings.json", "new")) << c.name;
        EXPECT_FALSE(files.append_to_file(home / "crash_log.txt", "entry")) << c.name;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_raw(elsewhere), "secret") << c.name;
        EXPECT_EQ(mode_of(elsewhere), fs::perms(0640)) << c.name;
        EXPECT_TRUE(fs::is_symlink(home / ".settings.json")) << c.name;
        EXPECT_NE(said.find("not following the link " + (home / ".settings.json").string()),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find((home / "crash_log.txt").string()), std::string::npos) << said;

        // A folder on the way that is a link, inside such a home, is not followed either.
        fs::create_directory(outside.path() / "dotfiles");
        fs::create_symlink(outside.path() / "dotfiles", home / "dotfiles");
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(files.replace_file(home / "dotfiles" / "settings.json", "new")) << c.name;
        static_cast<void>(::testing::internal::GetCapturedStderr());
        EXPECT_TRUE(fs::is_empty(outside.path() / "dotfiles")) << c.name;

        ASSERT_TRUE(files.replace_file(home / "plain.json", "saved")) << c.name;
        ASSERT_TRUE(files.append_to_file(home / "plain.log", "entry")) << c.name;
        EXPECT_EQ(read_raw(home / "plain.json"), "saved");
        EXPECT_EQ(read_raw(home / "plain.log"), "entry");
        fs::permissions(home, fs::perms(0700));
    }
}

TEST(LinuxFilesHome, HomeVariableFirstThenUserDatabase) {
    LinuxFiles files;
    fs::path from_database;
    {
        const tarvik::testing::ScopedEnvironmentVariable home("HOME", "/somewhere/else");
        EXPECT_EQ(files.home_directory(), fs::path("/somewhere/else"));
        home.set("");
        from_database = files.home_directory();
        home.unset();
        EXPECT_EQ(files.home_directory(), from_database);
    }
    EXPECT_FALSE(from_database.empty());
    EXPECT_TRUE(fs::is_directory(from_database));
}

}  // namespace
}  // namespace tarvik::platform
