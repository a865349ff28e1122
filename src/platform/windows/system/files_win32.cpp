#include "platform/windows/system/files_win32.h"

#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/temporary_files.h"
#include "platform/windows/unique_handle.h"

namespace tarvik::platform {

namespace {

// Closes the file, reporting whether the system could: a failed close can mean data that never reached the
// disk.
bool closed_cleanly(FileHandle& file) {
    return ::CloseHandle(file.release()) != FALSE;
}

bool is_disk_file(HANDLE handle) {
    return ::GetFileType(handle) == FILE_TYPE_DISK;
}

bool write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A virus scanner or an indexer opens a fresh file for a moment, and the swap fails meanwhile.
bool is_momentary(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

constexpr std::chrono::milliseconds RETRY_PAUSE{50};
constexpr int MOST_RETRIES = 20;  // about a second in all

DWORD retried_while_momentary(const std::function<DWORD()>& step,
                              const std::function<void(std::chrono::milliseconds)>& sleep) {
    DWORD error = step();
    for (int retry = 0; retry < MOST_RETRIES && is_momentary(error); ++retry) {
        sleep(RETRY_PAUSE);
        error = step();
    }
    return error;
}

// The shell's profile folder. shell32 is loaded only on this rare path, when USERPROFILE is missing.
std::filesystem::path known_profile_folder() {
    using GetKnownFolderPath = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
    const UniqueHandle<HMODULE, &::FreeLibrary> shell(::LoadLibraryW(L"shell32.dll"));
    if (!shell) return {};
    std::filesystem::path folder;
    // The detour through a plain function pointer type keeps -Wcast-function-type quiet about FARPROC.
    const auto get_path = reinterpret_cast<GetKnownFolderPath>(
        reinterpret_cast<void (*)()>(::GetProcAddress(shell.get(), "SHGetKnownFolderPath")));
    UniqueHandle<PWSTR, &::CoTaskMemFree> path;
    if (get_path != nullptr && SUCCEEDED(get_path(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, path.put())))
        folder = path.get();
    return folder;
}

}  // namespace

FilePlacementCalls FilePlacementCalls::system() {
    const auto result = [](BOOL succeeded) -> ErrorCode {
        return succeeded ? ERROR_SUCCESS : ::GetLastError();
    };
    return {
        [result](const std::wstring& replaced, const std::wstring& replacement) {
            return result(::ReplaceFileW(replaced.c_str(), replacement.c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr));
        },
        [result](const std::wstring& from, const std::wstring& to) {
            return result(
                ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
        },
        [](std::chrono::milliseconds pause) { ::Sleep(static_cast<DWORD>(pause.count())); },
    };
}

std::filesystem::path WindowsFiles::home_directory() {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetEnvironmentVariableW(L"USERPROFILE", value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) break;  // unset or empty
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);  // too small: `length` counts the terminating null
    }
    return known_profile_folder();
}

std::optional<std::string> WindowsFiles::read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !is_disk_file(file.get())) return std::nullopt;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
        return std::nullopt;

    // The size may grow while the file is read, so the limit is also kept while reading.
    std::string content;
    std::array<char, 65536> chunk{};
    for (;;) {
        // One byte past the limit tells a file that is too large from one that fills it exactly.
        const std::size_t room = max_bytes - content.size();
        const std::size_t wanted = room >= chunk.size() ? chunk.size() : room + 1;
        DWORD got = 0;
        if (!::ReadFile(file.get(), chunk.data(), static_cast<DWORD>(wanted), &got, nullptr)) {
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(chunk.data(), got);
        if (content.size() > max_bytes) return std::nullopt;
    }
    return content;
}

bool WindowsFiles::replace_file(const std::filesystem::path& path, std::string_view bytes) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    const bool target_exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (target_exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return false;

    std::wstring temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = temporary_name_beside(path).native();
        handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    FileHandle file(handle);
    if (!file) return false;

    bool complete = write_all(file.get(), bytes) && ::FlushFileBuffers(file.get());
    complete = closed_cleanly(file) && complete;
    bool done = complete;
    if (complete) {
        const std::wstring& target = path.native();
        const auto move_into_place = [&] {
            return retried_while_momentary([&] { return calls_.move(temporary, target); }, calls_.sleep);
        };
        DWORD error = ERROR_SUCCESS;
        if (target_exists) {
            error = retried_while_momentary([&] { return calls_.replace(target, temporary); }, calls_.sleep);
            // The old file is no longer at its name: removed by someone else since we looked, or, after
            // ERROR_UNABLE_TO_MOVE_REPLACEMENT(_2), by ReplaceFileW itself, which then left the new file
            // under its temporary name. Only moving that into place keeps a settings file.
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
                error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
                error = move_into_place();
            }
        } else {
            error = move_into_place();
        }
        done = error == ERROR_SUCCESS;
    }
    if (done) {
        remove_stale_temporaries(path);
        return true;
    }
    // A complete new file goes only while the old one is still there: otherwise it is the one copy left.
    if (!complete || ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        ::DeleteFileW(temporary.c_str());
    return false;
}

bool WindowsFiles::append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    // Append-only access makes every write land at the current end, even with another writer.
    FileHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !is_disk_file(file.get())) return false;
    const bool written = write_all(file.get(), bytes);
    return closed_cleanly(file) && written;
}

}  // namespace tarvik::platform
