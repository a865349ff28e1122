#include "platform/windows/system/files_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/temporary_files.h"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

// Wine's ntdll exports wine_get_version and Windows' does not. The module is loaded in every
// process, so a handle lookup is enough and there is nothing to release.
bool running_under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Every test works in a private folder of its own, removed afterwards.
class WindowsFilesTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart, and the random number
        // separates the tests within one process.
        folder = fs::temp_directory_path() / ("tarvik-files-" + std::to_string(::GetCurrentProcessId()) +
                                              "-" + std::to_string(std::random_device{}()));
        // create_directory returns false when the folder already exists, so a name clash stops the
        // test instead of letting two tests share files.
        ASSERT_TRUE(fs::create_directory(folder));
    }
    void TearDown() override {
        // A read-only attribute, as ReplaceRefusesReadOnlyFile leaves behind, can block deletion,
        // so attributes are reset before the folder is removed.
        for (const auto& entry : fs::directory_iterator(folder)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        // With an error code remove_all reports failure without throwing, so a failed clean-up
        // does not fail the test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path settings_file() const { return folder / ".settings.json"; }

    // Binary mode keeps line ends as given. The unnamed stream closes at the end of the statement,
    // so no handle of ours is open when the code under test touches the file.
    static void write_raw(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file that cannot be opened also reads as an empty string, so only a comparison with
    // non-empty text proves that the file exists.
    static std::string read_raw(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The folder's entries, to show that no temporary file of ours is left behind. Wine's ReplaceFileW,
    // unlike Windows', moves the old file aside to an "rf*.tmp" file of its own first, and leaves that empty
    // file behind when the move fails; it is not ours to clean up, so it is left out here.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!(running_under_wine() && name.starts_with("rf") && name.ends_with(".tmp")))
                names.push_back(name);
        }
        // Directory iteration has no set order; sorting lets tests compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
    WindowsFiles files;
};

// The explicit length 7 keeps the NUL inside the seed, and 15 doublings bring it to 229,376 bytes.
TEST_F(WindowsFilesTest, ReadsWholeFileByteForByteUpToTheLimit) {
    // Larger than one read, with bytes that text-mode reading would alter or stop at.
    std::string bytes = std::string("a\r\n\0b\x1a\xff", 7);
    while (bytes.size() < 200000) bytes += bytes;
    write_raw(settings_file(), bytes);
    EXPECT_EQ(files.read_file(settings_file(), SIZE_MAX), bytes);
    // The limit is inclusive: a file of exactly that size is read, while one byte more gives
    // nothing rather than a cut-off beginning.
    EXPECT_EQ(files.read_file(settings_file(), bytes.size()), bytes);
    EXPECT_EQ(files.read_file(settings_file(), bytes.size() - 1), std::nullopt);
    EXPECT_EQ(files.read_file(settings_file(), 10), std::nullopt);
}

TEST_F(WindowsFilesTest, ReadGivesNothingForMissingPathOrDirectory) {
    EXPECT_EQ(files.read_file(settings_file(), SIZE_MAX), std::nullopt);
    // Now the path exists, but as a directory, which must be refused just like a missing file.
    fs::create_directory(settings_file());
    EXPECT_EQ(files.read_file(settings_file(), SIZE_MAX), std::nullopt);
}

TEST_F(WindowsFilesTest, ReplaceCreatesThenSwapsContentWithoutLeftovers) {
    ASSERT_TRUE(files.replace_file(settings_file(), "first, and longer"));
    EXPECT_EQ(read_raw(settings_file()), "first, and longer");

    // Shorter than the first text on purpose: overwriting in place without truncating would leave
    // "second and longer".
    ASSERT_TRUE(files.replace_file(settings_file(), "second"));
    EXPECT_EQ(read_raw(settings_file()), "second");
    EXPECT_EQ(entries(), std::vector<std::string>{".settings.json"});
}

TEST_F(WindowsFilesTest, ReplaceRefusesReadOnlyFile) {
    write_raw(settings_file(), "old");
    ASSERT_TRUE(::SetFileAttributesW(settings_file().c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_FALSE(files.replace_file(settings_file(), "new"));
    EXPECT_EQ(read_raw(settings_file()), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{".settings.json"});
}

TEST_F(WindowsFilesTest, ReplaceFailsOnDirectoryOrMissingFolder) {
    fs::create_directory(settings_file());
    EXPECT_FALSE(files.replace_file(settings_file(), "new"));
    EXPECT_TRUE(fs::is_directory(settings_file()));
    EXPECT_EQ(entries(), std::vector<std::string>{".settings.json"});

    // The target's folder has to exist already; a save is expected to fail rather than create it.
    EXPECT_FALSE(files.replace_file(folder / "missing" / "file", "new"));
}

// Another program holding the file open without letting it be deleted blocks the swap at the last step:
// the old content must survive and the new content must not linger beside it.
TEST_F(WindowsFilesTest, FailedSwapKeepsOldFileWholeAndRemovesTemporaryFile) {
    write_raw(settings_file(), "old");
    // Sharing only reads lets others look at the file but denies them the delete access that
    // renaming or replacing it needs.
    const HANDLE holder = ::CreateFileW(settings_file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    // The result is checked only after the holder is closed, because an open handle would also
    // keep the file from being read or removed freely later on.
    const bool replaced = files.replace_file(settings_file(), "new");
    ::CloseHandle(holder);

    EXPECT_FALSE(replaced);
    EXPECT_EQ(read_raw(settings_file()), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{".settings.json"});
}

// How the swap of a save ends when ReplaceFileW or MoveFileExW fail the ways Windows lets them; Wine rarely
// does, so the failures are injected in front of the real calls.
struct PlacementCase {
    // Becomes part of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    std::vector<FilePlacementCalls::ErrorCode> replace_failures;  // one per call, then the real call
    std::vector<FilePlacementCalls::ErrorCode> move_failures;
    bool saved;
    const char* target_content;          // nullptr: no file under the target's name
    bool new_kept_under_temporary_name;  // the one complete copy left
    // How many times the save sleeps between attempts, not for how long.
    int pauses;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlacementCase; otherwise failures would show the struct's raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class WindowsFilesPlacement : public WindowsFilesTest, public testing::WithParamInterface<PlacementCase> {};

TEST_P(WindowsFilesPlacement, KeepsOneCompleteFile) {
    const PlacementCase& c = GetParam();
    write_raw(settings_file(), "old");
    // Copies, because the parameter is const and the lambdas below use the lists up.
    auto replace_failures = c.replace_failures;
    auto move_failures = c.move_failures;
    std::vector<std::chrono::milliseconds> pauses;
    FilePlacementCalls calls = FilePlacementCalls::system();
    // Must be copied before the members are replaced: a lambda falling back on calls itself would
    // call itself without end.
    const auto real = calls;
    // Each call takes the next scripted error, and an empty list passes through to the system.
    // With three errors, the fourth call is the first real one.
    calls.replace = [&](const std::wstring& replaced, const std::wstring& replacement) {
        if (replace_failures.empty()) return real.replace(replaced, replacement);
        const auto error = replace_failures.front();
        replace_failures.erase(replace_failures.begin());
        // By the time these come, Windows has taken the old file away from its name.
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
            ::DeleteFileW(replaced.c_str());
        return error;
    };
    calls.move = [&](const std::wstring& from, const std::wstring& to) {
        if (move_failures.empty()) return real.move(from, to);
        const auto error = move_failures.front();
        move_failures.erase(move_failures.begin());
        return error;
    };
    // Pauses are recorded instead of slept, so even the cases with 20 of them finish at once.
    calls.sleep = [&](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    // Declared after the lists its lambdas refer to, so those outlive it.
    WindowsFiles injected(calls);

    EXPECT_EQ(injected.replace_file(settings_file(), "new"), c.saved);

    // A missing file needs its own check, since read_raw cannot tell it from an empty one.
    if (c.target_content != nullptr) {
        EXPECT_EQ(read_raw(settings_file()), c.target_content);
    } else {
        EXPECT_FALSE(fs::exists(settings_file()));
    }
    std::vector<fs::path> temporaries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Counts only temporary names belonging to this target, so files that Wine leaves behind
        // do not matter.
        if (is_temporary_name_of(entry.path().filename(), settings_file().filename()))
            temporaries.push_back(entry.path());
    }
    // Fatal on a mismatch, because the next check reads the first element.
    ASSERT_EQ(temporaries.size(), c.new_kept_under_temporary_name ? 1u : 0u);
    if (c.new_kept_under_temporary_name) {
        EXPECT_EQ(read_raw(temporaries[0]), "new");
    }

    EXPECT_EQ(static_cast<int>(pauses.size()), c.pauses);
    // However the pauses are spread, a blocked save may wait one second in total; with 20 pauses
    // that is 50 ms each on average.
    std::chrono::milliseconds waited{0};
    for (const auto pause : pauses) waited += pause;
    EXPECT_LE(waited, std::chrono::milliseconds(1000));
}

// Longer than the 20 pauses a save makes before giving up, so the list does not run out and let a
// real call succeed.
const std::vector<FilePlacementCalls::ErrorCode> held_for_good(30, ERROR_SHARING_VIOLATION);

// Sharing violations and access denials are retried after a pause: three of them give 3 pauses,
// then the real replace succeeds. An unable-to-move error means the old file is gone, so the save
// turns to the move, without a pause if that works at once; if it stays refused, the new content
// remains under its temporary name. ERROR_UNABLE_TO_REMOVE_REPLACED ends the save immediately,
// with the old file intact.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsFilesPlacement,
    testing::Values(
        PlacementCase{"replacement_not_moved", {ERROR_UNABLE_TO_MOVE_REPLACEMENT}, {}, true, "new", false, 0},
        PlacementCase{
            "replacement_not_moved_2", {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2}, {}, true, "new", false, 0},
        PlacementCase{"scanner_holds_the_new_file_briefly",
                      {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION},
                      {},
                      true,
                      "new",
                      false,
                      3},
        PlacementCase{"scanner_never_lets_go", held_for_good, {}, false, "old", false, 20},
        PlacementCase{"old_file_gone_and_the_move_refused",
                      {ERROR_UNABLE_TO_MOVE_REPLACEMENT},
                      held_for_good,
                      false,
                      nullptr,
                      true,
                      20},
        PlacementCase{"nothing_changed", {ERROR_UNABLE_TO_REMOVE_REPLACED}, {}, false, "old", false, 0}),
    [](const testing::TestParamInfo<PlacementCase>& test) { return std::string(test.param.name); });

// What a killed save left behind goes with the next save: only the target's own temporary names old enough
// to belong to no running save, nothing else.
TEST_F(WindowsFilesTest, SaveRemovesStaleTemporaryFilesOfItsOwnNameOnly) {
    write_raw(settings_file(), "old");
    const std::vector<std::string> stale = {".settings.json.tmp-a1b2c3d4", ".settings.json.tmp-00000000"};
    // Near misses of the pattern: seven characters after the dash, nine, an extra ending, another
    // file's name, and text before the name. They are aged like the stale ones, so only their
    // names can save them.
    const std::vector<std::string> kept = {".settings.json.tmp-a1b2c3d", ".settings.json.tmp-a1b2c3d45",
                                           ".settings.json.tmp-a1b2c3d4.bak", "other.json.tmp-a1b2c3d4",
                                           "x.settings.json.tmp-a1b2c3d4"};
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const auto& name : stale) {
        write_raw(folder / name, "left by a killed save");
        fs::last_write_time(folder / name, long_ago);
    }
    for (const auto& name : kept) {
        write_raw(folder / name, "not ours");
        fs::last_write_time(folder / name, long_ago);
    }
    // Keeps its fresh write time, unlike the aged files, so it must survive.
    write_raw(folder / ".settings.json.tmp-zzzzzzzz", "a save running right now");

    ASSERT_TRUE(files.replace_file(settings_file(), "new"));

    std::vector<std::string> expected = kept;
    expected.push_back(".settings.json");
    expected.push_back(".settings.json.tmp-zzzzzzzz");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(read_raw(settings_file()), "new");
}

TEST_F(WindowsFilesTest, AppendCreatesThenAppendsAndFailsOnDirectory) {
    const fs::path log = folder / "crash_log.txt";
    // The line ends are given in full and read back raw, so any newline translation would show up
    // as a doubled carriage return.
    ASSERT_TRUE(files.append_to_file(log, "first\r\n"));
    ASSERT_TRUE(files.append_to_file(log, "second\r\n"));
    EXPECT_EQ(read_raw(log), "first\r\nsecond\r\n");

    fs::create_directory(folder / "folder");
    EXPECT_FALSE(files.append_to_file(folder / "folder", "entry"));
    EXPECT_FALSE(files.append_to_file(folder / "missing" / "crash_log.txt", "entry"));
}

TEST(WindowsFilesHome, UserProfileVariableFirstThenKnownFolder) {
    // Room for the longest value Windows allows, 32,767 characters, plus the terminator. The
    // returned length leaves the terminator out and is 0 when the variable is not set.
    std::wstring saved(32768, L'\0');
    const DWORD saved_length = ::GetEnvironmentVariableW(L"USERPROFILE", saved.data(), 32768);
    saved.resize(saved_length);
    WindowsFiles files;

    ::SetEnvironmentVariableW(L"USERPROFILE", L"D:\\Somewhere\\Else");
    EXPECT_EQ(files.home_directory(), fs::path(L"D:\\Somewhere\\Else"));
    ::SetEnvironmentVariableW(L"USERPROFILE", nullptr);
    // With the variable removed, the answer has to come from elsewhere. It is checked only after
    // the old value is restored, so a failure here does not leave later tests with a changed
    // environment.
    const fs::path known = files.home_directory();

    ::SetEnvironmentVariableW(L"USERPROFILE", saved_length > 0 ? saved.c_str() : nullptr);
    EXPECT_FALSE(known.empty());
    EXPECT_TRUE(fs::is_directory(known)) << known;
}

}  // namespace
}  // namespace tarvik::platform
