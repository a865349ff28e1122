#include "platform/linux/system/files_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/linux/system/file_descriptor.h"
#include "platform/linux/system/folder_walk.h"
#include "platform/temporary_files.h"

namespace tarvik::platform {

namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool is_regular_file(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// rename() replaces even a file without write permission, so the check is made here. access() answers
// "yes" for root whatever the mode says; for root a file counts as read-only when nobody may write it, as
// after chmod a-w.
bool may_overwrite(int folder, const char* name, const struct stat& status) {
    if (::geteuid() == 0) return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return ::faccessat(folder, name, W_OK, 0) == 0;
}

// Where a file is replaced: the folder as opened (every step below is relative to it) and the file's name.
struct Place {
    int folder;
    std::filesystem::path name;
};

// What a save writes: the bytes, and the old file's status when there is one to take the owner and mode from.
struct NewContent {
    std::string_view bytes;
    const struct stat* old_status;
};

// Gives the fresh file the old one's owner and mode, then the bytes, durably; closes it in every case.
bool fill_new_file(FileDescriptor& file, const NewContent& content) {
    bool written = true;
    if (content.old_status != nullptr) {
        // Root saving a file that belongs to someone else should not take it away from them; where the
        // file system refuses (a squashed NFS root), the content matters more than the owner.
        if (::geteuid() == 0)
            static_cast<void>(::fchown(file.get(), content.old_status->st_uid, content.old_status->st_gid));
        // A private file must not become readable by others through a save, so a mode that cannot be
        // copied fails the save. (After the owner: a change of owner clears set-id bits.)
        written = ::fchmod(file.get(), content.old_status->st_mode & 07777) == 0;
    }
    written = written && write_all(file.get(), content.bytes) && ::fsync(file.get()) == 0;
    return file.close() && written;
}

// A file without a name until it is complete, so a save killed on the way leaves nothing behind. It gets a
// temporary name only for the moment between the link and the rename, since a link cannot replace a file.
// Nothing when the file system or the kernel has no unnamed files (or /proc is missing): the caller then
// takes the named way.
std::optional<bool> replace_through_unnamed_file(const Place& target, const NewContent& content) {
    // The umask sets the mode of a brand-new settings file as it would for any other new file.
    FileDescriptor file(::openat(target.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!file.is_open()) return std::nullopt;
    // Filling the file closes `file` (a late write error shows there); this one stays open for the link.
    FileDescriptor linkable(::dup(file.get()));
    if (!linkable.is_open()) return false;
    const std::string fd_path = "/proc/self/fd/" + std::to_string(linkable.get());
    if (::access(fd_path.c_str(), F_OK) != 0) return std::nullopt;

    // Filled before the link: the name never shows a partial file.
    if (!fill_new_file(file, content)) return false;

    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path temporary = temporary_name_beside(target.name);
        if (::linkat(AT_FDCWD, fd_path.c_str(), target.folder, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        if (::renameat(target.folder, temporary.c_str(), target.folder, target.name.c_str()) != 0) {
            ::unlinkat(target.folder, temporary.c_str(), 0);
            return false;
        }
        return true;
    }
    return false;
}

// O_EXCL with a random name: never reuse a file that someone else made.
bool replace_through_named_file(const Place& target, const NewContent& content) {
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporary_name_beside(target.name);
        do {
            fd = ::openat(target.folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) return false;
    }
    FileDescriptor file(fd);
    if (!file.is_open()) return false;
    if (!fill_new_file(file, content) ||
        ::renameat(target.folder, temporary.c_str(), target.folder, target.name.c_str()) != 0) {
        ::unlinkat(target.folder, temporary.c_str(), 0);
        return false;
    }
    return true;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

}  // namespace

std::filesystem::path LinuxFiles::home_directory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;

    long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found != nullptr && found->pw_dir != nullptr) return found->pw_dir;
    return {};
}

std::optional<std::string> LinuxFiles::read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    FileDescriptor file(open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK));
    struct stat status {};
    if (!file.is_open() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (static_cast<std::uintmax_t>(status.st_size) > max_bytes) return std::nullopt;

    // The size may grow while the file is read, so the limit is also kept while reading.
    std::string content;
    std::array<char, 65536> chunk{};
    for (;;) {
        // One byte past the limit tells a file that is too large from one that fills it exactly.
        const std::size_t room = max_bytes - content.size();
        const std::size_t wanted = room >= chunk.size() ? chunk.size() : room + 1;
        const ssize_t got = ::read(file.get(), chunk.data(), wanted);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(chunk.data(), static_cast<std::size_t>(got));
        if (content.size() > max_bytes) return std::nullopt;
    }
    return content;
}

bool LinuxFiles::replace_file(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path name = path.filename();
    std::optional<OpenedFolder> folder = name.empty() ? std::nullopt : open_folder(folder_of(path));
    if (!folder) return false;
    const int at = folder->descriptor.get();

    struct stat old_status {};
    bool old_file = ::fstatat(at, name.c_str(), &old_status, AT_SYMLINK_NOFOLLOW) == 0;
    if (old_file && S_ISLNK(old_status.st_mode)) {
        if (!folder->trusted) {
            report_refused_link(path);
            return false;
        }
        // The user's own link stays, and its target gets the new content, wherever it is, by the same rules
        // (the resolved path holds no link, so this goes no deeper).
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(path, error);
        if (!error) return replace_file(target, bytes);
        // A dangling link: the new file replaces it.
        old_file = false;
    }
    if (old_file && (!S_ISREG(old_status.st_mode) || !may_overwrite(at, name.c_str(), old_status)))
        return false;

    const Place place{at, name};
    const NewContent content{bytes, old_file ? &old_status : nullptr};
    const std::optional<bool> through_unnamed = replace_through_unnamed_file(place, content);
    const bool replaced = through_unnamed ? *through_unnamed : replace_through_named_file(place, content);
    if (!replaced) return false;
    // The rename itself is only durable once the folder's entry is on disk; a failure here cannot be undone
    // and is not one of the save's.
    ::fsync(at);
    // Through the folder as opened, not its path, which could lead elsewhere by now.
    remove_stale_temporaries(std::filesystem::path("/proc/self/fd/" + std::to_string(at)) / name);
    return true;
}

bool LinuxFiles::append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path name = path.filename();
    std::optional<OpenedFolder> folder = name.empty() ? std::nullopt : open_folder(folder_of(path));
    if (!folder) return false;
    const int flags =
        O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | (folder->trusted ? 0 : O_NOFOLLOW);
    int fd = -1;
    do {
        fd = ::openat(folder->descriptor.get(), name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ELOOP && !folder->trusted) report_refused_link(path);
    FileDescriptor file(fd);
    if (!file.is_open() || !is_regular_file(file.get())) return false;
    const bool written = write_all(file.get(), bytes);
    return file.close() && written;
}

}  // namespace tarvik::platform
