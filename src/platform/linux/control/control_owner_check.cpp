#include "platform/linux/control/control_owner_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace tarvik::platform {
namespace {

bool same_file(const std::filesystem::path& first, const std::filesystem::path& second) {
    struct stat one {};
    struct stat other {};
    return stat(first.c_str(), &one) == 0 && stat(second.c_str(), &other) == 0 &&
           one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::string link_text(const std::filesystem::path& link) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    return error ? std::string() : target.string();
}

}  // namespace

std::string why_owner_is_not_tarvik(uid_t owner_uid, pid_t owner_pid,
                                    const std::filesystem::path& own_program) {
    if (owner_uid != getuid()) {
        return "it is held by another user's program (uid " + std::to_string(owner_uid) + ")";
    }
    const std::filesystem::path owner_program = "/proc/" + std::to_string(owner_pid) + "/exe";
    if (same_file(owner_program, own_program)) {
        return {};
    }
    const std::string owner_path = link_text(owner_program);
    std::error_code error;
    const auto own_path = std::filesystem::canonical(own_program, error);
    if (!error && !owner_path.empty() && owner_path == own_path.string() + " (deleted)") {
        return {};
    }
    return "it is held by a program that is not Tarvik (pid " + std::to_string(owner_pid) +
           (owner_path.empty() ? std::string() : ", " + owner_path) + ")";
}

}  // namespace tarvik::platform
