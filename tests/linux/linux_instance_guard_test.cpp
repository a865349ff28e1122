#include "platform/linux/control/instance_guard_flock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "support/temporary_directory.h"

namespace tarvik::platform {
namespace {

using Environment = std::map<std::string, std::string>;

// A process that makes one claim in its own environment and reports the answer; a holder then waits to be
// killed, as a running instance would.
class ClaimingProcess {
  public:
    ClaimingProcess(const Environment& environment, bool hold) {
        int ends[2];
        if (pipe(ends) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            for (const char* name : {"XDG_RUNTIME_DIR", "XDG_SESSION_ID", "DISPLAY"}) {
                unsetenv(name);
            }
            for (const auto& [name, value] : environment) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            LinuxInstanceGuard guard;
            const char answer = static_cast<char>(guard.claim("Tarvik"));
            if (write(ends[1], &answer, 1) != 1) {
                _exit(2);
            }
            while (hold) {
                pause();
            }
            _exit(0);
        }
        close(ends[1]);
        char answer = -1;
        while (read(ends[0], &answer, 1) < 0 && errno == EINTR) {
        }
        close(ends[0]);
        claim_ = static_cast<InstanceClaim>(answer);
    }

    ~ClaimingProcess() { kill_hard(); }

    ClaimingProcess(const ClaimingProcess&) = delete;
    ClaimingProcess& operator=(const ClaimingProcess&) = delete;

    InstanceClaim claim() const { return claim_; }

    void kill_hard() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    InstanceClaim claim_ = InstanceClaim::Unavailable;
};

InstanceClaim claim_once(const Environment& environment) {
    return ClaimingProcess(environment, false).claim();
}

class LinuxInstanceGuardTest : public ::testing::Test {
  protected:
    Environment session(const Environment& more) const {
        Environment environment = more;
        environment["XDG_RUNTIME_DIR"] = runtime_dir_.path().string();
        return environment;
    }

    testing::TemporaryDirectory runtime_dir_{"tarvik-guard"};
};

TEST_F(LinuxInstanceGuardTest, SecondClaimFailsWhileTheFirstRunsAndSucceedsAfterItWasKilled) {
    const auto environment = session({{"XDG_SESSION_ID", "7"}});
    ClaimingProcess first(environment, true);
    ASSERT_EQ(first.claim(), InstanceClaim::First);

    EXPECT_EQ(claim_once(environment), InstanceClaim::AlreadyRunning);
    first.kill_hard();
    EXPECT_EQ(claim_once(environment), InstanceClaim::First);
}

TEST_F(LinuxInstanceGuardTest, SessionsAreToldApartByTheirIdElseByTheirDisplay) {
    struct Case {
        const char* what;
        Environment holder;
        Environment second;
        InstanceClaim expected;
    };
    const Case cases[] = {
        {"other session id", {{"XDG_SESSION_ID", "1"}}, {{"XDG_SESSION_ID", "2"}}, InstanceClaim::First},
        {"same id, other display",
         {{"XDG_SESSION_ID", "1"}, {"DISPLAY", ":0"}},
         {{"XDG_SESSION_ID", "1"}, {"DISPLAY", ":1"}},
         InstanceClaim::AlreadyRunning},
        {"other display", {{"DISPLAY", ":0"}}, {{"DISPLAY", ":1"}}, InstanceClaim::First},
        {"same display, screen named",
         {{"DISPLAY", ":0"}},
         {{"DISPLAY", ":0.0"}},
         InstanceClaim::AlreadyRunning},
        {"display with a path in it",
         {{"DISPLAY", "/tmp/launch-x/org.x:0"}},
         {{"DISPLAY", "/tmp/launch-x/org.x:0"}},
         InstanceClaim::AlreadyRunning},
        {"neither id nor display", {}, {}, InstanceClaim::AlreadyRunning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClaimingProcess holder(session(c.holder), true);
        ASSERT_EQ(holder.claim(), InstanceClaim::First);
        EXPECT_EQ(claim_once(session(c.second)), c.expected);
    }
}

TEST_F(LinuxInstanceGuardTest, RuntimeDirectoryThatCannotHoldTheLockLeavesTheStartUnguarded) {
    EXPECT_EQ(claim_once({{"XDG_RUNTIME_DIR", (runtime_dir_.path() / "missing").string()}}),
              InstanceClaim::Unavailable);
}

TEST(LinuxInstanceGuardWithoutRuntimeDirectory, LockLivesInTmpUnderTheUsersName) {
    // /tmp is shared, so this run's session id keeps the file apart from any other run's.
    const std::string id = "guard-test-" + std::to_string(getpid());
    const std::filesystem::path expected_file =
        "/tmp/Tarvik-uid" + std::to_string(getuid()) + "-session-" + id + ".lock";
    {
        ClaimingProcess holder({{"XDG_SESSION_ID", id}}, true);
        ASSERT_EQ(holder.claim(), InstanceClaim::First);
        EXPECT_TRUE(std::filesystem::exists(expected_file));
        EXPECT_EQ(claim_once({{"XDG_SESSION_ID", id}}), InstanceClaim::AlreadyRunning);
    }
    std::filesystem::remove(expected_file);
}

// Another user makes the lock file first in /tmp and holds its lock: our start must not stop as "already
// running" (leaving every microphone open) but go on without the guard.
TEST(LinuxInstanceGuardWithoutRuntimeDirectory, ASquattedLockFileIsNotTrusted) {
    const std::string id = "guard-squat-" + std::to_string(getpid());
    const std::string path = "/tmp/Tarvik-uid" + std::to_string(getuid()) + "-session-" + id + ".lock";
    struct Squat {
        const char* what;
        mode_t mode;
        bool other_owner;  // needs root to arrange
    };
    for (const Squat& squat :
         {Squat{"writable by everyone", 0666, false}, Squat{"owned by another user", 0600, true}}) {
        SCOPED_TRACE(squat.what);
        if (squat.other_owner && geteuid() != 0) {
            continue;  // only root can give a file away
        }
        const int squatter = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(squatter, 0);
        ASSERT_EQ(fchmod(squatter, squat.mode), 0);
        if (squat.other_owner) {
            ASSERT_EQ(fchown(squatter, 65534, 65534), 0);
        }
        ASSERT_EQ(flock(squatter, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(claim_once({{"XDG_SESSION_ID", id}}), InstanceClaim::Unavailable);
        close(squatter);
        std::filesystem::remove(path);
    }
    // A symbolic link planted there is not followed.
    const std::string target = path + "-target";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EQ(claim_once({{"XDG_SESSION_ID", id}}), InstanceClaim::Unavailable);
    EXPECT_FALSE(std::filesystem::exists(target));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace tarvik::platform
