#include "platform/linux/system/run_at_login_xdg.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/environment_variable.h"
#include "support/temporary_directory.h"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Returns the first Exec value still escaped, or an empty string when there is none. Because it
// stops at the line's end, a line break written raw into the value would cut it short and fail the
// comparison.
std::string exec_line(const std::string& entry) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Exec=", 0) == 0) {
            return line.substr(5);
        }
    }
    return {};
}

// Reads an Exec value back the way a desktop session does: the string escapes first, then the quoting of the
// arguments, then the field codes (only %% may occur here). Nothing when the value breaks the quoting rules.
std::optional<std::vector<std::string>> parse_exec(const std::string& value) {
    // Undoing the string escapes first matters: the stored text \\$ becomes \$ here, and only then
    // can the quoting pass read it as a plain $.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        if (++i == value.size()) {
            return std::nullopt;
        }
        switch (value[i]) {
            case 's':
                unescaped += ' ';
                break;
            case 'n':
                unescaped += '\n';
                break;
            case 't':
                unescaped += '\t';
                break;
            case 'r':
                unescaped += '\r';
                break;
            case '\\':
                unescaped += '\\';
                break;
            // An escape outside the list is refused, so a quote escaped only once, as \" in the
            // stored text, does not pass.
            default:
                return std::nullopt;
        }
    }
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < unescaped.size()) {
        if (unescaped[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (unescaped[i] == '"') {
            for (++i; i < unescaped.size() && unescaped[i] != '"'; ++i) {
                if (unescaped[i] == '\\') {
                    // Steps onto the escaped character, which the append below then takes without
                    // its backslash; a backslash before anything but these four, or at the end,
                    // breaks the quoting.
                    if (++i == unescaped.size() ||
                        std::string_view("\"`$\\").find(unescaped[i]) == std::string_view::npos) {
                        return std::nullopt;
                    }
                } else if (std::string_view("`$").find(unescaped[i]) != std::string_view::npos) {
                    return std::nullopt;  // reserved inside quotes unless escaped
                }
                argument += unescaped[i];
            }
            if (i == unescaped.size()) {
                return std::nullopt;
            }
            ++i;
        } else {
            for (; i < unescaped.size() && unescaped[i] != ' '; ++i) {
                argument += unescaped[i];
            }
        }
        std::string expanded;
        // Halves each %% and refuses a single %, so 50%% gives 50% while %u gives nothing at all.
        for (std::size_t k = 0; k < argument.size(); ++k) {
            if (argument[k] == '%') {
                if (k + 1 == argument.size() || argument[k + 1] != '%') {
                    return std::nullopt;
                }
                ++k;
            }
            expanded += argument[k];
        }
        arguments.push_back(expanded);
    }
    return arguments;
}

class XdgAutostartTest : public ::testing::Test {
  protected:
    // A test takes the permissions away; they come back so that the folder can be removed.
    void TearDown() override {
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
        if (fs::exists(folder())) {
            fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
        }
    }

    fs::path folder() const { return root_ / "config" / "autostart"; }
    fs::path entry() const { return folder() / "Tarvik.desktop"; }

    const testing::TemporaryDirectory root_folder_{"tarvik-autostart"};
    const fs::path& root_ = root_folder_.path();
};

TEST_F(XdgAutostartTest, EntryHoldsEveryKeyAndPassesTheValidator) {
    XdgAutostart autostart(folder());
    autostart.register_program("Tarvik", "/opt/tarvik/tarvik");
    EXPECT_EQ(read_text(entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tarvik\n"
              "Exec=\"/opt/tarvik/tarvik\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(fs::status(entry()).permissions(), fs::perms(0644));
    if (!testing::on_path("desktop-file-validate")) {
        GTEST_SKIP() << "desktop-file-validate is not installed";
    }
    const auto result = testing::run_command({"desktop-file-validate", entry().string()});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output, "");
}

TEST_F(XdgAutostartTest, ExecRunsExactlyTheExecutableWhateverItsPathHolds) {
    // Between them the paths hold blanks, the four characters reserved inside quotes, percent
    // signs that look like field codes, and a real tab and line break, which need string escapes.
    const std::string paths[] = {
        "/opt/My Apps/tarvik", R"(/home/o'neil/"quoted" dir/$HOME/100%/%u/back\slash/`tick`/tarvik)",
        "/tmp/tab\there/new\nline/\\\\double/tarvik",
        " /leading blank is kept/x",  // made absolute below, so the blank ends up inside
    };
    XdgAutostart autostart(folder());
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const fs::path executable = fs::absolute(path);
        autostart.register_program("Tarvik", executable);
        const auto arguments = parse_exec(exec_line(read_text(entry())));
        ASSERT_TRUE(arguments.has_value());
        EXPECT_EQ(*arguments, std::vector<std::string>{executable.string()});
        if (testing::on_path("desktop-file-validate")) {
            const auto result = testing::run_command({"desktop-file-validate", entry().string()});
            EXPECT_EQ(result.exit_code, 0) << result.output;
        }
    }
    // One value in full, escapes of both levels visible.
    autostart.register_program("Tarvik", R"(/a "b"/$c/`d`/e\f/50%)");
    // Quoting puts one backslash before a quote, $ or backtick, and the string escape doubles it.
    // The single backslash in e\f becomes two by quoting and four by escaping.
    EXPECT_EQ(exec_line(read_text(entry())), R"("/a \\"b\\"/\\$c/\\`d\\`/e\\\\f/50%%")");
}

TEST_F(XdgAutostartTest, RegisterReplacesTheEntryAndLeavesNoTemporaryFile) {
    XdgAutostart autostart(folder());
    autostart.register_program("Tarvik", "/old/tarvik");
    autostart.register_program("Tarvik", "/new/tarvik");
    EXPECT_EQ(exec_line(read_text(entry())), "\"/new/tarvik\"");
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(folder())) {
        files.push_back(item.path());
    }
    EXPECT_EQ(files, std::vector<fs::path>{entry()});
}

TEST_F(XdgAutostartTest, UnregisterRemovesTheEntryAndAMissingOneIsNoFailure) {
    XdgAutostart autostart(folder());
    EXPECT_NO_THROW(autostart.unregister_program("Tarvik"));  // not even the folder exists
    autostart.register_program("Tarvik", "/opt/tarvik/tarvik");
    autostart.register_program("Other", "/opt/other/other");
    autostart.unregister_program("Tarvik");
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_TRUE(fs::exists(folder() / "Other.desktop"));
    EXPECT_NO_THROW(autostart.unregister_program("Tarvik"));
}

TEST_F(XdgAutostartTest, NameThatIsNoFileNameIsRefused) {
    XdgAutostart autostart(folder());
    for (const char* name : {"", ".", "..", "a/b"}) {
        EXPECT_THROW(autostart.register_program(name, "/x"), std::runtime_error) << name;
        EXPECT_THROW(autostart.unregister_program(name), std::runtime_error) << name;
    }
}

TEST_F(XdgAutostartTest, ReadOnlyFolderFails) {
    XdgAutostart autostart(folder());
    autostart.register_program("Tarvik", "/opt/tarvik/tarvik");
    // Replacing or deleting a name needs write permission on the folder, so this blocks both
    // whatever the entry's own mode.
    fs::permissions(folder(), fs::perms(0555), fs::perm_options::replace);
    // Root writes anywhere, so the attempt runs in a child that is an ordinary user (nobody) when the test
    // runs as root.
    fs::permissions(root_, fs::perms(0755), fs::perm_options::replace);
    // mkdtemp opens the root to its owner alone; without access to both levels the child would
    // fail for not reaching the folder, not for its mode.
    fs::permissions(root_ / "config", fs::perms(0755), fs::perm_options::replace);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            // The group goes first, since the process may no longer change it once it has given up
            // root. Exit code 3 keeps a failed switch apart from the expected 2.
            if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
                ::_exit(3);
            }
        }
        // Becomes the exit code: 2 only when both calls threw. Leaving through _exit keeps the
        // child from running the rest of the test program.
        int failures = 0;
        try {
            autostart.register_program("Tarvik", "/new/tarvik");
        } catch (const std::runtime_error&) {
            failures += 1;
        }
        try {
            autostart.unregister_program("Tarvik");
        } catch (const std::runtime_error&) {
            failures += 1;
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << "register and unregister should both have thrown";
    // The failed replacement must leave the old entry whole.
    EXPECT_EQ(exec_line(read_text(entry())), "\"/opt/tarvik/tarvik\"");
}

TEST_F(XdgAutostartTest, FolderFollowsTheEnvironmentAtEachCall) {
    XdgAutostart autostart;
    {
        const testing::ScopedEnvironmentVariable config_home("XDG_CONFIG_HOME", (root_ / "config").string());
        autostart.register_program("Tarvik", "/opt/tarvik/tarvik");
    }
    EXPECT_TRUE(fs::exists(entry()));
}

TEST(XdgAutostartDirectory, ConfigHomeCountsOnlyWhenAbsolute) {
    struct Case {
        const char* config_home;
        const char* home;
        const char* expected;
    };
    // A null pointer stands for an unset variable. An empty or relative config home is passed over
    // in the same way, and .config under home takes its place.
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/autostart"},
        {nullptr, "/home/u", "/home/u/.config/autostart"},
        {"", "/home/u", "/home/u/.config/autostart"},
        {"relative/cfg", "/home/u", "/home/u/.config/autostart"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xdg_autostart_directory(c.config_home, c.home), fs::path(c.expected))
            << (c.config_home ? c.config_home : "(unset)");
    }
    EXPECT_THROW(xdg_autostart_directory(nullptr, nullptr), std::runtime_error);
    EXPECT_THROW(xdg_autostart_directory("", "relative"), std::runtime_error);
}

fs::path running_executable_path_or_empty(const fs::path& exe_link) {
    try {
        return running_executable_path(exe_link);
    } catch (const std::runtime_error&) {
        return {};
    }
}

TEST(XdgAutostartExecutable, IsThisTestProgram) {
    XdgAutostart autostart;
    const auto path = autostart.executable_path();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "tarvik_linux_tests");
    // Compares the files themselves, since /proc/self/exe is a link with another name.
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

// A package upgrade replaces the binary under a running program; /proc then names the old file
// "PATH (deleted)". The entry must name the program at PATH now, or stay as it is when there is none.
TEST(XdgAutostartExecutable, AfterTheProgramWasReplacedNamesThePathItLivesAtNow) {
    const testing::TemporaryDirectory folder("tarvik-exe");
    const fs::path& dir = folder.path();
    const fs::path program = dir / "tarvik";
    fs::copy_file("/bin/sleep", program);
    const pid_t child = fork();
    if (child == 0) {
        execl(program.c_str(), "tarvik", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    const fs::path exe_link = "/proc/" + std::to_string(child) + "/exe";
    for (int i = 0; i < 200 && running_executable_path_or_empty(exe_link) != program; ++i) {
        usleep(10000);  // until the child has exec'd
    }
    EXPECT_EQ(running_executable_path(exe_link), program);

    // Replaced as a package manager does: a new file renamed over the old name.
    fs::copy_file("/bin/sleep", dir / "tarvik.new");
    fs::rename(dir / "tarvik.new", program);
    EXPECT_EQ(fs::read_symlink(exe_link).string(), program.string() + " (deleted)");
    EXPECT_EQ(running_executable_path(exe_link), program);

    // Removed with nothing in its place: nothing can be named, so the entry is left alone.
    fs::remove(program);
    EXPECT_THROW(running_executable_path(exe_link), std::runtime_error);

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// A program that starts at every login must be one nobody else can change: owned by root or the user, and
// neither the file nor its folder writable by others (a sticky folder keeps others' hands off its files).
TEST(ExecutableUnfitForLogin, OnlyAFileAndFolderNobodyElseCanChange) {
    struct Case {
        const char* name;
        mode_t file_mode;
        mode_t folder_mode;
        uid_t file_owner;  // 0: the running user
        const char* says;  // nullptr: fit
    };
    const std::vector<Case> cases = {
        {"the user's own, 0755 in 0755", 0755, 0755, 0, nullptr},
        {"a sticky folder anyone may write to", 0755, 01777, 0, nullptr},
        {"group-writable file", 0775, 0755, 0, "may change its program file"},
        {"world-writable file", 0757, 0755, 0, "may change its program file"},
        {"folder others may write to", 0755, 0777, 0, "may replace its program file in"},
        {"another user's file", 0755, 0755, 4242, "belongs to another user"},
    };
    for (const auto& c : cases) {
        if (c.file_owner != 0 && ::geteuid() != 0) continue;  // giving a file away needs root
        const testing::TemporaryDirectory scratch{"tarvik-exe"};
        const fs::path folder = scratch.path() / "bin";
        fs::create_directory(folder);
        const fs::path program = folder / "tarvik";
        std::ofstream(program) << "#!/bin/sh\n";
        if (c.file_owner != 0) {
            ASSERT_EQ(::chown(program.c_str(), c.file_owner, c.file_owner), 0);
        }
        ASSERT_EQ(::chmod(program.c_str(), c.file_mode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
        const std::optional<std::string> unfit = executable_unfit_for_login(program);
        if (c.says == nullptr) {
            EXPECT_EQ(unfit, std::nullopt) << c.name;
        } else {
            ASSERT_TRUE(unfit.has_value()) << c.name;
            EXPECT_NE(unfit->find(c.says), std::string::npos) << c.name << ": " << *unfit;
        }
        ::chmod(folder.c_str(), 0755);
    }
    EXPECT_TRUE(executable_unfit_for_login("/nonexistent/tarvik").has_value());
}

}  // namespace
}  // namespace tarvik::platform
