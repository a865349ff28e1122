#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/crash_log.h"
#include "platform/platform.h"
#include "support/temporary_directory.h"

namespace tarvik::platform {
namespace {

// A crash entry is echoed to standard output; when that is a pipe whose reader has gone, the write must fail
// quietly instead of ending the program that is meant to run on after logging.
TEST(LinuxStandardOutputDeathTest, CrashEntryEchoedIntoAPipeWithoutReaderLetsTheProgramRunOn) {
    const testing::TemporaryDirectory home_folder("tarvik-stdout");
    const std::filesystem::path& home = home_folder.path();

    EXPECT_EXIT(
        {
            ::setenv("HOME", home.c_str(), 1);
            auto platform = make_platform_basics();
            int pipe_ends[2];
            if (::pipe(pipe_ends) != 0) std::_Exit(2);
            ::close(pipe_ends[0]);
            ::dup2(pipe_ends[1], STDOUT_FILENO);
            ::close(pipe_ends[1]);
            CrashLog crash_log(*platform.files, *platform.text_codec, *platform.clock);
            crash_log.log_crash("IO Loop Crash: endpoint list broke");
            std::fputs("still running", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "still running");

    std::ifstream log(home / "deverer_crash_log.txt", std::ios::binary);
    std::stringstream content;
    content << log.rdbuf();
    EXPECT_NE(content.str().find("IO Loop Crash: endpoint list broke"), std::string::npos);
}

}  // namespace
}  // namespace tarvik::platform
