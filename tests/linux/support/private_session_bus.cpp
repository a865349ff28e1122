#include "support/private_session_bus.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace tarvik::testing {
namespace {

// A session bus that any local client may use and own names on, with no service directory: nothing is
// started on demand.
std::string write_configuration_without_services(const std::filesystem::path& folder, bool every_user) {
    const auto path = folder / "bus.conf";
    std::ofstream(path)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << (folder / "bus").string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/>"
        << (every_user ? "<allow user=\"*\"/>" : "") << "</policy></busconfig>\n";
    return path.string();
}

}  // namespace

// In /tmp itself, not under TMPDIR: a test opens the folder to another user, whom a private TMPDIR (mode
// 0700) would keep out before the bus could.
PrivateSessionBus::PrivateSessionBus(Activation activation) : folder_("tarvik-bus", "/tmp") {
    const std::string configuration =
        activation == Activation::SystemServices
            ? "--session"
            : "--config-file=" + write_configuration_without_services(
                                     folder(), activation == Activation::NoneOpenToEveryUser);
    int ends[2];
    if (pipe(ends) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    // setpriv runs dbus-daemon in its place, under the same PID, with SIGTERM due when this process dies.
    std::vector<std::string> arguments = {"setpriv",
                                          "--pdeathsig",
                                          "TERM",
                                          "dbus-daemon",
                                          configuration,
                                          "--nofork",
                                          "--print-address=3",
                                          "--address=unix:path=" + (folder() / "bus").string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "setpriv", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        pid_ = -1;
        throw std::runtime_error("dbus-daemon could not be started");
    }
    // The address comes once the bus accepts connections.
    pollfd readable{ends[0], POLLIN, 0};
    char buffer[512] = {};
    ssize_t length = 0;
    if (poll(&readable, 1, 10000) == 1) {
        length = read(ends[0], buffer, sizeof(buffer) - 1);
    }
    close(ends[0]);
    address_ = std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) {
        address_.pop_back();
    }
    if (address_.empty()) {
        end();
        throw std::runtime_error("dbus-daemon gave no address");
    }
}

PrivateSessionBus::~PrivateSessionBus() {
    end();
}

void PrivateSessionBus::end() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace tarvik::testing
