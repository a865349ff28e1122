#include "platform/linux/control/control_owner_check.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temporary_directory.h"

extern char** environ;

namespace tarvik::platform {
namespace {

// A program of the test's own, running from a folder of the test's: a copy of sleep, ended by its PID.
class RunningCopy {
  public:
    explicit RunningCopy(const std::filesystem::path& path) : path_(path) {
        std::filesystem::copy_file("/bin/sleep", path);
        std::string program = path.string();
        std::string seconds = "60";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
    }
    ~RunningCopy() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

  private:
    std::filesystem::path path_;
    pid_t pid_ = -1;
};

TEST(ControlOwnerCheck, OnlyThisUsersSameProgramIsTarvik) {
    testing::TemporaryDirectory folder("tarvik-owner");
    const auto program = folder.path() / "tarvik";
    RunningCopy owner(program);
    ASSERT_GT(owner.pid(), 0);

    EXPECT_EQ(why_owner_is_not_tarvik(getuid(), owner.pid(), program), "") << "the same file";
    EXPECT_EQ(why_owner_is_not_tarvik(getuid(), getpid(), "/proc/self/exe"), "") << "this very process";

    const std::string other = why_owner_is_not_tarvik(getuid(), owner.pid(), "/proc/self/exe");
    EXPECT_EQ(other, "it is held by a program that is not Tarvik (pid " + std::to_string(owner.pid()) + ", " +
                         std::filesystem::canonical(program).string() + ")");
    EXPECT_EQ(why_owner_is_not_tarvik(getuid() + 1, owner.pid(), program),
              "it is held by another user's program (uid " + std::to_string(getuid() + 1) + ")");

    // An upgrade replaces the file under the running instance: the new command line still trusts it.
    std::filesystem::remove(program);
    std::filesystem::copy_file("/bin/true", program);
    EXPECT_EQ(why_owner_is_not_tarvik(getuid(), owner.pid(), program), "");
    // But a deleted file from another path is not ours.
    const auto elsewhere = folder.path() / "elsewhere";
    std::filesystem::copy_file("/bin/true", elsewhere);
    EXPECT_NE(why_owner_is_not_tarvik(getuid(), owner.pid(), elsewhere), "");
}

}  // namespace
}  // namespace tarvik::platform
