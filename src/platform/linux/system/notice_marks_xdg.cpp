#include "platform/linux/system/notice_marks_xdg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/linux/system/file_descriptor.h"
#include "platform/linux/system/folder_walk.h"

namespace tarvik::platform {

std::filesystem::path xdg_state_directory(const char* state_home, const char* home) {
    if (state_home != nullptr && std::filesystem::path(state_home).is_absolute()) {
        return std::filesystem::path(state_home) / "tarvik";
    }
    if (home != nullptr && std::filesystem::path(home).is_absolute()) {
        return std::filesystem::path(home) / ".local" / "state" / "tarvik";
    }
    return {};
}

XdgNoticeMarks::XdgNoticeMarks(std::filesystem::path state_directory)
    : state_directory_(std::move(state_directory)) {}

bool XdgNoticeMarks::was_shown(std::string_view name) {
    if (state_directory_.empty()) {
        return false;
    }
    std::error_code error;
    return std::filesystem::exists(mark_path(name), error);
}

void XdgNoticeMarks::remember_shown(std::string_view name) {
    if (state_directory_.empty()) {
        return;
    }
    // Every missing folder on the way is made for its user alone, as the base directory rules ask; folders
    // that exist keep their modes.
    const std::optional<OpenedFolder> folder = open_folder(state_directory_, true);
    if (!folder) {
        return;
    }
    const std::string file_name = std::string(name) + ".shown";
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (folder->trusted ? 0 : O_NOFOLLOW);
    int fd = -1;
    do {
        fd = ::openat(folder->descriptor.get(), file_name.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ELOOP && !folder->trusted) {
        report_refused_link(mark_path(name));
    }
    const FileDescriptor mark(fd);
}

std::filesystem::path XdgNoticeMarks::mark_path(std::string_view name) const {
    return state_directory_ / (std::string(name) + ".shown");
}

}  // namespace tarvik::platform
