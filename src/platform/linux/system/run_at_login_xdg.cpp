#include "platform/linux/system/run_at_login_xdg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tarvik::platform {
namespace {

std::runtime_error system_failure(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

// Escapes for a desktop entry's string value. A leading blank would be dropped by readers, hence \s.
std::string string_value(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case ' ':
                escaped += escaped.empty() ? "\\s" : " ";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw system_failure("cannot write " + path.string(), errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Readers never see a half-written entry: the text goes to a temporary file in the same folder, which then
// replaces the entry in one rename.
void replace_file(const std::filesystem::path& path, std::string_view text) {
    // Appended rather than concatenated: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + std::string.
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string temporary = (path.parent_path() / name).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        throw system_failure("cannot create a file in " + path.parent_path().string(), errno);
    }
    try {
        // mkostemp makes the file private; an autostart entry is an ordinary readable file.
        if (::fchmod(fd, 0644) != 0) {
            throw system_failure("cannot set the permissions of " + temporary, errno);
        }
        write_all(fd, text, temporary);
        if (::fsync(fd) != 0) {
            throw system_failure("cannot write " + temporary, errno);
        }
        const int closed = ::close(fd);
        if (closed != 0) {
            throw system_failure("cannot write " + temporary, errno);
        }
    } catch (...) {
        ::close(fd);  // a second close after a failed one only fails again with EBADF
        ::unlink(temporary.c_str());
        throw;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw system_failure("cannot replace " + path.string(), error);
    }
}

}  // namespace

std::filesystem::path xdg_autostart_directory(const char* config_home, const char* home) {
    if (config_home != nullptr && std::filesystem::path(config_home).is_absolute()) {
        return std::filesystem::path(config_home) / "autostart";
    }
    if (home != nullptr && std::filesystem::path(home).is_absolute()) {
        return std::filesystem::path(home) / ".config" / "autostart";
    }
    throw std::runtime_error(
        "cannot find the autostart folder: neither XDG_CONFIG_HOME nor HOME is an absolute path");
}

std::string desktop_entry_exec_value(const std::filesystem::path& executable) {
    // Inside double quotes the Exec field gives meaning to ", `, $ and \ (each escaped by a backslash); %
    // starts a field code anywhere and is written %%.
    std::string quoted = "\"";
    for (const char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return string_value(quoted);
}

XdgAutostart::XdgAutostart(std::filesystem::path autostart_directory)
    : autostart_directory_(std::move(autostart_directory)) {}

std::filesystem::path running_executable_path(const std::filesystem::path& exe_link) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink(exe_link, error);
    if (error) {
        throw std::runtime_error("cannot find the running executable: " + error.message());
    }
    struct stat running {};
    if (::stat(exe_link.c_str(), &running) != 0) {
        throw system_failure("cannot examine the running executable", errno);
    }
    if (running.st_nlink > 0) {
        return path;
    }
    // The file that was started is gone, replaced by a package upgrade or removed; the kernel then names it
    // "PATH (deleted)". A program at PATH now is the one to start at login; without one, nothing is known.
    constexpr std::string_view DELETED_MARK = " (deleted)";
    const std::string text = path.string();
    if (text.ends_with(DELETED_MARK)) {
        const std::filesystem::path now_there = text.substr(0, text.size() - DELETED_MARK.size());
        struct stat status {};
        if (::stat(now_there.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(now_there.c_str(), X_OK) == 0) {
            return now_there;
        }
    }
    throw std::runtime_error("the running executable was removed, and no program is at " + text);
}

std::optional<std::string> executable_unfit_for_login(const std::filesystem::path& executable) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(executable, error);
    struct stat file_status {};
    struct stat folder_status {};
    if (error || ::stat(file.c_str(), &file_status) != 0 ||
        ::stat(file.parent_path().c_str(), &folder_status) != 0) {
        return "its program file " + executable.string() + " cannot be examined.";
    }
    const auto trusted_owner = [](uid_t owner) { return owner == 0 || owner == ::getuid(); };
    if (!trusted_owner(file_status.st_uid)) {
        return "its program file " + file.string() + " belongs to another user.";
    }
    if ((file_status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "other users may change its program file " + file.string() + ".";
    }
    if (!trusted_owner(folder_status.st_uid) ||
        ((folder_status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder_status.st_mode & S_ISVTX) == 0)) {
        return "other users may replace its program file in " + file.parent_path().string() + ".";
    }
    return std::nullopt;
}

std::optional<std::string> XdgAutostart::unfit_for_login(const std::filesystem::path& executable) {
    return executable_unfit_for_login(executable);
}

std::filesystem::path XdgAutostart::executable_path() {
    return running_executable_path("/proc/self/exe");
}

std::filesystem::path XdgAutostart::entry_path(std::string_view app_name) const {
    if (app_name.empty() || app_name == "." || app_name == ".." ||
        app_name.find('/') != std::string_view::npos || app_name.find('\0') != std::string_view::npos) {
        throw std::runtime_error("\"" + std::string(app_name) + "\" cannot name an autostart entry");
    }
    const auto directory = autostart_directory_.empty()
                               ? xdg_autostart_directory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))
                               : autostart_directory_;
    return directory / (std::string(app_name) + ".desktop");
}

void XdgAutostart::register_program(std::string_view app_name, const std::filesystem::path& executable) {
    const auto path = entry_path(app_name);
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        throw std::runtime_error("cannot create " + path.parent_path().string() + ": " + error.message());
    }
    std::filesystem::path absolute = std::filesystem::absolute(executable, error);
    if (error) {
        throw std::runtime_error("cannot make " + executable.string() + " absolute: " + error.message());
    }
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" +
        string_value(app_name) +
        "\n"
        "Exec=" +
        desktop_entry_exec_value(absolute) +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    replace_file(path, entry);
}

void XdgAutostart::unregister_program(std::string_view app_name) {
    const auto path = entry_path(app_name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw system_failure("cannot remove " + path.string(), errno);
    }
}

}  // namespace tarvik::platform
