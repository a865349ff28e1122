#include "platform/linux/system/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tarvik::platform {
namespace {

int open_at_retrying(int folder, const char* name, int flags) {
    int fd = -1;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY;

}  // namespace

bool is_trusted_folder(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    const bool own = status.st_uid == ::geteuid() || status.st_uid == 0;
    return own && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void report_refused_link(const std::filesystem::path& link) {
    std::fprintf(stderr,
                 "tarvik: not following the link %s: it is in a folder that another user can change\n",
                 link.c_str());
}

std::optional<OpenedFolder> open_folder(const std::filesystem::path& folder, bool create_missing) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) return std::nullopt;

    OpenedFolder current{FileDescriptor(open_at_retrying(AT_FDCWD, "/", FOLDER_FLAGS)), false};
    if (!current.descriptor.is_open()) return std::nullopt;
    current.trusted = is_trusted_folder(current.descriptor.get());
    std::filesystem::path walked = "/";
    for (const auto& part : absolute.relative_path()) {
        if (part.empty() || part == ".") continue;
        walked /= part;
        const int here = current.descriptor.get();
        int next = open_at_retrying(here, part.c_str(), FOLDER_FLAGS | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT && create_missing) {
            if (::mkdirat(here, part.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
            next = open_at_retrying(here, part.c_str(), FOLDER_FLAGS | O_NOFOLLOW);
        }
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            struct stat link_status {};
            const bool is_link = ::fstatat(here, part.c_str(), &link_status, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISLNK(link_status.st_mode);
            if (!is_link) return std::nullopt;
            if (!current.trusted) {
                report_refused_link(walked);
                return std::nullopt;
            }
            // ".." inside the link's target is resolved by the kernel; the folder it leads to is judged
            // afresh below.
            next = open_at_retrying(here, part.c_str(), FOLDER_FLAGS);
        }
        if (next < 0) return std::nullopt;
        current.descriptor = FileDescriptor(next);
        current.trusted = is_trusted_folder(next);
    }
    return current;
}

}  // namespace tarvik::platform
