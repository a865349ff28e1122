#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/temporary_directory.h"

namespace tarvik::testing {

// A session bus of its own, as one user's login has, listening on the socket "bus" in a fresh folder; ready
// once constructed. Ended by its PID, and sent SIGTERM when this test process dies, so that a test a time-out
// kills leaves no bus behind.
class PrivateSessionBus {
  public:
    enum class Activation {
        // The system's session configuration: the services installed here start on demand.
        SystemServices,
        // Nothing starts on demand: for tests of a service that is installed here for real and must not be
        // woken instead of the test's own stand-in.
        None,
        // As None, and every user may connect, as a carelessly shared bus would let them: for tests of what a
        // service refuses by itself.
        NoneOpenToEveryUser,
    };

    explicit PrivateSessionBus(Activation activation = Activation::SystemServices);  // throws when it fails
    ~PrivateSessionBus();

    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

    // Kills the bus under its clients, as a session that ends does. Nothing when it has ended already.
    void end();

  private:
    TemporaryDirectory folder_;
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace tarvik::testing
