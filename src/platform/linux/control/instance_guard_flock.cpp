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

// ":0" and ":0.0" name the same X server, which is what makes a session here.
std::string display_without_screen(std::string display) {
    const auto colon = display.rfind(':');
    const auto dot = display.find('.', colon == std::string::npos ? 0 : colon);
    if (colon != std::string::npos && dot != std::string::npos) {
        display.erase(dot);
    }
    return display;
}

// Login sessions have an id from logind; sessions without one (a bare X server, ssh -X) are told apart by
// their display. Both lock files are per user already, since they live in the user's runtime directory.
std::string session_name() {
    if (const auto id = environment("XDG_SESSION_ID"); !id.empty()) {
        return "session-" + file_name_safe(id);
    }
    if (const auto display = environment("DISPLAY"); !display.empty()) {
        return "display-" + file_name_safe(display_without_screen(display));
    }
    return "nosession";
}

}  // namespace

std::string instance_lock_path(const std::string& app_name) {
    const std::string name = file_name_safe(app_name) + "-" + session_name() + ".lock";
    if (const auto runtime_dir = environment("XDG_RUNTIME_DIR"); !runtime_dir.empty()) {
        return runtime_dir + "/" + name;
    }
    // /tmp is shared by every user: the uid keeps one user's lock from blocking another's start.
    return "/tmp/" + file_name_safe(app_name) + "-uid" + std::to_string(getuid()) + "-" + session_name() +
           ".lock";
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
