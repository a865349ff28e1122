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
            for (const char* name : {"XDG_RUNTIME_DIR", "XDG_SESSION_ID", "DISPLAY", "TMPDIR"}) {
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

    // Waiting for the child matters as much as killing it: its descriptors are closed by then, so
    // the next claim cannot meet a dying holder. Resetting `pid_` makes the destructor's second
    // call do nothing.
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

// The temporary is destroyed before this returns, so the claiming child has already been reaped
// when the caller sees the answer.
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
    // SIGKILL leaves no chance to tidy up, so the next claim must succeed whatever the holder left
    // in the directory.
    first.kill_hard();
    EXPECT_EQ(claim_once(environment), InstanceClaim::First);
}

// Two logins of one user share its sound server and its session bus, so they share one instance: whatever
// tells the logins apart, the second start finds the first. The runtime directory is the user's, the same for
// every login of it; another one is another user's.
TEST_F(LinuxInstanceGuardTest, LoginsOfOneUserShareOneInstance) {
    struct Case {
        const char* what;
        Environment holder;
        Environment second;
        InstanceClaim expected;
    };
    testing::TemporaryDirectory other_runtime_dir{"tarvik-guard-other"};
    const Case cases[] = {
        {"other session id",
         {{"XDG_SESSION_ID", "1"}},
         {{"XDG_SESSION_ID", "2"}},
         InstanceClaim::AlreadyRunning},
        {"other display",
         {{"XDG_SESSION_ID", "1"}, {"DISPLAY", ":0"}},
         {{"XDG_SESSION_ID", "2"}, {"DISPLAY", ":1"}},
         InstanceClaim::AlreadyRunning},
        {"neither id nor display", {}, {}, InstanceClaim::AlreadyRunning},
        {"another user's runtime directory",
         {{"XDG_SESSION_ID", "1"}},
         {{"XDG_SESSION_ID", "1"}, {"XDG_RUNTIME_DIR", other_runtime_dir.path().string()}},
         InstanceClaim::First},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClaimingProcess holder(session(c.holder), true);
        ASSERT_EQ(holder.claim(), InstanceClaim::First);
        Environment second = session({});
        for (const auto& [name, value] : c.second) {
            second[name] = value;
        }
        EXPECT_EQ(claim_once(second), c.expected);
    }
}

TEST_F(LinuxInstanceGuardTest, RuntimeDirectoryThatCannotHoldTheLockLeavesTheStartUnguarded) {
    EXPECT_EQ(claim_once({{"XDG_RUNTIME_DIR", (runtime_dir_.path() / "missing").string()}}),
              InstanceClaim::Unavailable);
}

// Without a runtime directory the lock lives in the temporary folder, which every user shares. Each test has
// a folder of its own as TMPDIR, so that no other run's lock is met.
class LinuxInstanceGuardWithoutRuntimeDirectory : public ::testing::Test {
  protected:
    testing::TemporaryDirectory temporary_{"tarvik-guard-tmp"};
    const Environment environment_{{"TMPDIR", temporary_.path().string()}};
    const std::string path_ = temporary_.path().string() + "/Tarvik-uid" + std::to_string(getuid()) + ".lock";
};

TEST_F(LinuxInstanceGuardWithoutRuntimeDirectory, LockLivesInTheTemporaryFolderUnderTheUsersName) {
    ClaimingProcess holder(environment_, true);
    ASSERT_EQ(holder.claim(), InstanceClaim::First);
    EXPECT_TRUE(std::filesystem::exists(path_));
    Environment other_login = environment_;
    other_login["XDG_SESSION_ID"] = "2";
    EXPECT_EQ(claim_once(other_login), InstanceClaim::AlreadyRunning);
}

// Another user makes the lock file first and holds its lock: our start must not stop as "already running"
// (leaving every microphone open) but go on without the guard.
TEST_F(LinuxInstanceGuardWithoutRuntimeDirectory, ASquattedLockFileIsNotTrusted) {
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
        const int squatter = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(squatter, 0);
        ASSERT_EQ(fchmod(squatter, squat.mode), 0);
        if (squat.other_owner) {
            ASSERT_EQ(fchown(squatter, 65534, 65534), 0);
        }
        ASSERT_EQ(flock(squatter, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(claim_once(environment_), InstanceClaim::Unavailable);
        close(squatter);
        std::filesystem::remove(path_);
    }
    // A symbolic link planted there is not followed.
    const std::string target = path_ + "-target";
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    EXPECT_EQ(claim_once(environment_), InstanceClaim::Unavailable);
    EXPECT_FALSE(std::filesystem::exists(target));
    std::filesystem::remove(path_);
}

}  // namespace
}  // namespace tarvik::platform
