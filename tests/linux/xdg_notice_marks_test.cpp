#include "platform/linux/system/notice_marks_xdg.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

TEST(XdgStateDirectory, FollowsTheBaseDirectoryRules) {
    EXPECT_EQ(xdg_state_directory("/run/state", "/home/ann"), fs::path("/run/state/tarvik"));
    EXPECT_EQ(xdg_state_directory(nullptr, "/home/ann"), fs::path("/home/ann/.local/state/tarvik"));
    EXPECT_EQ(xdg_state_directory("", "/home/ann"), fs::path("/home/ann/.local/state/tarvik"));
    EXPECT_EQ(xdg_state_directory("relative/state", "/home/ann"), fs::path("/home/ann/.local/state/tarvik"))
        << "a relative state home is ignored";
    EXPECT_EQ(xdg_state_directory(nullptr, nullptr), fs::path());
    EXPECT_EQ(xdg_state_directory(nullptr, "not/absolute"), fs::path());
}

class XdgNoticeMarksTest : public ::testing::Test {
  protected:
    const testing::TemporaryDirectory root_folder_{"tarvik-state"};
    const fs::path& root_ = root_folder_.path();
};

TEST_F(XdgNoticeMarksTest, RemembersAcrossRunsInPrivateFoldersItMakes) {
    const fs::path state = root_ / ".local" / "state" / "tarvik";
    {
        XdgNoticeMarks marks(state);
        EXPECT_FALSE(marks.was_shown("first-notice"));
        marks.remember_shown("first-notice");
        EXPECT_TRUE(marks.was_shown("first-notice"));
        EXPECT_FALSE(marks.was_shown("other-notice"));
    }
    EXPECT_TRUE(XdgNoticeMarks(state).was_shown("first-notice")) << "a later run";
    EXPECT_TRUE(fs::is_regular_file(state / "first-notice.shown"));
    for (const fs::path& made : {root_ / ".local", root_ / ".local" / "state", state}) {
        struct stat status {};
        ASSERT_EQ(::stat(made.c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }
    struct stat root_status {};
    ASSERT_EQ(::stat(root_.c_str(), &root_status), 0);
    EXPECT_EQ(root_status.st_mode & 0777, 0700u) << "an existing folder keeps its mode (mkdtemp's)";
}

TEST_F(XdgNoticeMarksTest, NoFolderToBeMadeOrNoneFoundRemembersNothingQuietly) {
    // A file where a folder should be stops root as much as anyone.
    { std::ofstream(root_ / "state") << "not a folder"; }
    XdgNoticeMarks blocked(root_ / "state" / "tarvik");
    blocked.remember_shown("first-notice");
    EXPECT_FALSE(blocked.was_shown("first-notice"));

    XdgNoticeMarks nowhere{fs::path()};
    nowhere.remember_shown("first-notice");
    EXPECT_FALSE(nowhere.was_shown("first-notice"));
}

// In another user's home (root running with that user's HOME) neither a link standing for a folder on the
// way nor one standing for the mark itself makes a file elsewhere.
TEST_F(XdgNoticeMarksTest, LinksInAnotherUsersHomeMakeNothingElsewhere) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const testing::TemporaryDirectory outside{"tarvik-outside"};
    const fs::path home = root_ / "home";
    fs::create_directories(home / ".local" / "state" / "tarvik");
    fs::create_symlink(outside.path(), home / ".config");
    fs::create_symlink(outside.path() / "planted",
                       home / ".local" / "state" / "tarvik" / "first-notice.shown");
    for (const fs::path& folder :
         {home, home / ".local", home / ".local" / "state", home / ".local" / "state" / "tarvik"}) {
        ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
    }

    ::testing::internal::CaptureStderr();
    XdgNoticeMarks(home / ".config" / "tarvik").remember_shown("first-notice");
    XdgNoticeMarks(home / ".local" / "state" / "tarvik").remember_shown("first-notice");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_NE(said.find((home / ".config").string()), std::string::npos) << said;
    EXPECT_NE(said.find("first-notice.shown"), std::string::npos) << said;
}

}  // namespace
}  // namespace tarvik::platform
