#pragma once

#include <string>

#include "platform/instance_guard.h"

namespace tarvik::platform {

// One instance per user, whichever of the user's logins starts it: an exclusive flock on a file named after
// the program in the user's runtime directory. The lock dies with the process, kill -9 included, so a crashed
// instance never blocks a new start.
class LinuxInstanceGuard final : public InstanceGuard {
  public:
    LinuxInstanceGuard() = default;
    // The claim is never given back while the process lives, so the descriptor is deliberately not closed.
    ~LinuxInstanceGuard() override = default;

    LinuxInstanceGuard(const LinuxInstanceGuard&) = delete;
    LinuxInstanceGuard& operator=(const LinuxInstanceGuard&) = delete;

    [[nodiscard]] InstanceClaim claim(const std::string& app_name) override;

  private:
    int held_descriptor_ = -1;
};

// The lock file's path for this process's user, from the environment.
std::string instance_lock_path(const std::string& app_name);

}  // namespace tarvik::platform
