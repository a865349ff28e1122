#include "platform/linux/control/instance_guard_flock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvik::platform {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Keeps letters, digits, '.', '-' and '_'; everything else, '/' included, becomes '_'.
std::string file_name_safe(std::string text) {
    for (char& c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '-' || c == '_';
        if (!keep) {
            c = '_';
        }
    }
    return text;
}

}  // namespace

// One instance per user, not per login: the microphones belong to the user's one sound server and the
// command line reaches the user's one session bus, whichever login they are used from. Two instances of one
// user would fight over the same microphones (each mutes again what the other opened) and the bus name would
// let only one of them be reached. So the lock is named after the program alone, in the user's runtime
// directory, which every login of the user shares.
std::string instance_lock_path(const std::string& app_name) {
    if (const auto runtime_dir = environment("XDG_RUNTIME_DIR"); !runtime_dir.empty()) {
        return runtime_dir + "/" + file_name_safe(app_name) + ".lock";
    }
    // The temporary folder is shared by every user (/tmp, unless TMPDIR says otherwise): the uid keeps one
    // user's lock from blocking another's start.
    std::string temporary = environment("TMPDIR");
    if (temporary.empty()) {
        temporary = "/tmp";
    }
    return temporary + "/" + file_name_safe(app_name) + "-uid" + std::to_string(getuid()) + ".lock";
}

InstanceClaim LinuxInstanceGuard::claim(const std::string& app_name) {
    const std::string path = instance_lock_path(app_name);
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        const int error = errno;
        std::fprintf(
            stderr, "%s: cannot open the instance lock %s (%s); starting without the single-instance guard\n",
            app_name.c_str(), path.c_str(), std::strerror(error));
        return InstanceClaim::Unavailable;
    }
    // In a folder others may write (the /tmp fallback), someone else could make the file first and hold its
    // lock, so that every start of ours would stop as "already running" and leave the microphones open. Only
    // a private file of this user's counts; with any other, starting unguarded is the lesser harm.
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(descriptor);
        std::fprintf(stderr,
                     "%s: the instance lock %s is not a private file of this user; starting without the "
                     "single-instance guard\n",
                     app_name.c_str(), path.c_str());
        return InstanceClaim::Unavailable;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        held_descriptor_ = descriptor;
        return InstanceClaim::First;
    }
    const int error = errno;
    close(descriptor);
    return error == EWOULDBLOCK ? InstanceClaim::AlreadyRunning : InstanceClaim::Unavailable;
}

}  // namespace tarvik::platform
