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

#include "platform/temporary_files.h"

namespace tarvik::platform {

namespace {

// Closes a descriptor on every way out of a scope unless release() took it over.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Closes now and tells whether the close succeeded: on some file systems a failed write surfaces only
    // here.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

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
bool may_overwrite(const std::filesystem::path& path, const struct stat& status) {
    if (::geteuid() == 0) return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return ::access(path.c_str(), W_OK) == 0;
}

// The rename itself is only durable once the folder's entry is on disk; a failure here cannot be undone
// and is not one of the save's.
void flush_folder(const std::filesystem::path& folder) {
    FileDescriptor dir(open_retrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (dir.is_open()) ::fsync(dir.get());
}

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
std::optional<bool> replace_through_unnamed_file(const std::filesystem::path& target,
                                                 const NewContent& content) {
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    // The umask sets the mode of a brand-new settings file as it would for any other new file.
    FileDescriptor file(open_retrying(folder.c_str(), O_TMPFILE | O_WRONLY, 0666));
    if (!file.is_open()) return std::nullopt;
    // Filling the file closes `file` (a late write error shows there); this one stays open for the link.
    FileDescriptor linkable(::dup(file.get()));
    if (!linkable.is_open()) return false;
    const std::string fd_path = "/proc/self/fd/" + std::to_string(linkable.get());
    if (::access(fd_path.c_str(), F_OK) != 0) return std::nullopt;

    // Filled before the link: the name never shows a partial file.
    if (!fill_new_file(file, content)) return false;

    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path temporary = temporary_name_beside(target);
        if (::linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
        return true;
    }
    return false;
}

// O_EXCL with a random name: never reuse a file that someone else made.
bool replace_through_named_file(const std::filesystem::path& target, const NewContent& content) {
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporary_name_beside(target);
        fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    FileDescriptor file(fd);
    if (!file.is_open()) return false;
    if (!fill_new_file(file, content) || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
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
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error) target = path;  // nothing there yet (or a dangling link, which the new file replaces)

    struct stat old_status {};
    const bool target_exists = ::stat(target.c_str(), &old_status) == 0;
    if (target_exists && (!S_ISREG(old_status.st_mode) || !may_overwrite(target, old_status))) return false;

    const NewContent content{bytes, target_exists ? &old_status : nullptr};
    const std::optional<bool> through_unnamed = replace_through_unnamed_file(target, content);
    const bool replaced = through_unnamed ? *through_unnamed : replace_through_named_file(target, content);
    if (!replaced) return false;
    flush_folder(target.parent_path());
    remove_stale_temporaries(target);
    return true;
}

bool LinuxFiles::append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor file(open_retrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0666));
    if (!file.is_open() || !is_regular_file(file.get())) return false;
    const bool written = write_all(file.get(), bytes);
    return file.close() && written;
}

}  // namespace tarvik::platform
