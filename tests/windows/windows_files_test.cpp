#include "platform/windows/windows_files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

bool running_under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Every test works in a private folder of its own, removed afterwards.
class WindowsFilesTest : public testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tarvik-files-" + std::to_string(::GetCurrentProcessId()) +
                                              "-" + std::to_string(std::random_device{}()));
        ASSERT_TRUE(fs::create_directory(folder));
    }
    void TearDown() override {
        for (const auto& entry : fs::directory_iterator(folder)) {
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path settings_file() const { return folder / ".settings.json"; }

    static void write_raw(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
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
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
    WindowsFiles files;
};

TEST_F(WindowsFilesTest, ReadsWholeFileByteForByteUpToTheLimit) {
    // Larger than one read, with bytes that text-mode reading would alter or stop at.
    std::string bytes = std::string("a\r\n\0b\x1a\xff", 7);
    while (bytes.size() < 200000) bytes += bytes;
    write_raw(settings_file(), bytes);
    EXPECT_EQ(files.read_file(settings_file(), SIZE_MAX), bytes);
    EXPECT_EQ(files.read_file(settings_file(), bytes.size()), bytes);
    EXPECT_EQ(files.read_file(settings_file(), bytes.size() - 1), std::nullopt);
    EXPECT_EQ(files.read_file(settings_file(), 10), std::nullopt);
}

TEST_F(WindowsFilesTest, ReadGivesNothingForMissingPathOrDirectory) {
    EXPECT_EQ(files.read_file(settings_file(), SIZE_MAX), std::nullopt);
    fs::create_directory(settings_file());
    EXPECT_EQ(files.read_file(settings_file(), SIZE_MAX), std::nullopt);
}

TEST_F(WindowsFilesTest, ReplaceCreatesThenSwapsContentWithoutLeftovers) {
    ASSERT_TRUE(files.replace_file(settings_file(), "first, and longer"));
    EXPECT_EQ(read_raw(settings_file()), "first, and longer");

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

    EXPECT_FALSE(files.replace_file(folder / "missing" / "file", "new"));
}

// Another program holding the file open without letting it be deleted blocks the swap at the last step:
// the old content must survive and the new content must not linger beside it.
TEST_F(WindowsFilesTest, FailedSwapKeepsOldFileWholeAndRemovesTemporaryFile) {
    write_raw(settings_file(), "old");
    const HANDLE holder = ::CreateFileW(settings_file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    const bool replaced = files.replace_file(settings_file(), "new");
    ::CloseHandle(holder);

    EXPECT_FALSE(replaced);
    EXPECT_EQ(read_raw(settings_file()), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{".settings.json"});
}

TEST_F(WindowsFilesTest, AppendCreatesThenAppendsAndFailsOnDirectory) {
    const fs::path log = folder / "crash_log.txt";
    ASSERT_TRUE(files.append_to_file(log, "first\r\n"));
    ASSERT_TRUE(files.append_to_file(log, "second\r\n"));
    EXPECT_EQ(read_raw(log), "first\r\nsecond\r\n");

    fs::create_directory(folder / "folder");
    EXPECT_FALSE(files.append_to_file(folder / "folder", "entry"));
    EXPECT_FALSE(files.append_to_file(folder / "missing" / "crash_log.txt", "entry"));
}

TEST(WindowsFilesHome, UserProfileVariableFirstThenKnownFolder) {
    std::wstring saved(32768, L'\0');
    const DWORD saved_length = ::GetEnvironmentVariableW(L"USERPROFILE", saved.data(), 32768);
    saved.resize(saved_length);
    WindowsFiles files;

    ::SetEnvironmentVariableW(L"USERPROFILE", L"D:\\Somewhere\\Else");
    EXPECT_EQ(files.home_directory(), fs::path(L"D:\\Somewhere\\Else"));
    ::SetEnvironmentVariableW(L"USERPROFILE", nullptr);
    const fs::path known = files.home_directory();

    ::SetEnvironmentVariableW(L"USERPROFILE", saved_length > 0 ? saved.c_str() : nullptr);
    EXPECT_FALSE(known.empty());
    EXPECT_TRUE(fs::is_directory(known)) << known;
}

}  // namespace
}  // namespace tarvik::platform
