#include "platform/linux/system/notice_marks_xdg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace tarvik::platform {
namespace {

// Every missing folder on the way, each made for its user alone as the base directory rules ask; folders
// that exist keep their modes.
bool make_private_directories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const auto& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    std::error_code error;
    return std::filesystem::is_directory(directory, error);
}

}  // namespace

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
    if (!make_private_directories(state_directory_)) {
        return;
    }
    int fd = -1;
    do {
        fd = ::open(mark_path(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        ::close(fd);
    }
}

std::filesystem::path XdgNoticeMarks::mark_path(std::string_view name) const {
    return state_directory_ / (std::string(name) + ".shown");
}

}  // namespace tarvik::platform
