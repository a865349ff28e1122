#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_instance_control.h"

namespace tarvik {
namespace {

using platform::ControlReply;
using platform::ControlVerb;
using Kind = CommandLine::Kind;

struct ParseCase {
    std::vector<std::string_view> arguments;
    Kind kind;
    ControlVerb verb = ControlVerb::Query;
};

TEST(CommandLine, ArgumentsAreOneVerbOrNothingOrUnusable) {
    const std::vector<ParseCase> cases = {
        {{}, Kind::StartProgram},
        {{"--toggle"}, Kind::SendVerb, ControlVerb::Toggle},
        {{"--mute"}, Kind::SendVerb, ControlVerb::Mute},
        {{"--unmute"}, Kind::SendVerb, ControlVerb::Unmute},
        {{"--status"}, Kind::SendVerb, ControlVerb::Query},
        {{"--toggle", "--mute"}, Kind::Unusable},
        {{"--toggle", "extra"}, Kind::Unusable},
        {{"--Toggle"}, Kind::Unusable},
        {{"-t"}, Kind::Unusable},
        {{"toggle"}, Kind::Unusable},
        {{"--toggle="}, Kind::Unusable},
        {{""}, Kind::Unusable},
        {{"--help"}, Kind::Unusable},
    };
    for (const auto& parse_case : cases) {
        std::string shown;
        for (const auto argument : parse_case.arguments) {
            shown += "[" + std::string(argument) + "]";
        }
        const CommandLine parsed = parse_command_line(parse_case.arguments);
        EXPECT_EQ(parsed.kind, parse_case.kind) << shown;
        if (parse_case.kind == Kind::SendVerb) {
            EXPECT_EQ(parsed.verb, parse_case.verb) << shown;
        }
    }
}

TEST(CommandLine, UsageIsOneLineNamingTheProgramWithoutItsFolder) {
    EXPECT_EQ(usage_line("/usr/bin/tarvik"), "usage: tarvik [--toggle | --mute | --unmute | --status]\n");
    EXPECT_EQ(usage_line("C:\\Programs\\Tarvik.exe"),
              "usage: Tarvik.exe [--toggle | --mute | --unmute | --status]\n");
    EXPECT_EQ(usage_line(""), "usage: tarvik [--toggle | --mute | --unmute | --status]\n");
}

struct RunCase {
    const char* name;
    ControlVerb verb;
    ControlReply reply;
    int exit_code;
    std::string standard_output;
    std::string standard_error;
};

TEST(CommandLine, ExitCodeAndLinesFollowTheReply) {
    using Outcome = ControlReply::Outcome;
    const std::vector<RunCase> cases = {
        {"status muted", ControlVerb::Query, {Outcome::Done, MuteState::Muted, {}}, 0, "muted\n", ""},
        {"status open", ControlVerb::Query, {Outcome::Done, MuteState::Open, {}}, 0, "open\n", ""},
        {"toggle prints nothing", ControlVerb::Toggle, {Outcome::Done, MuteState::Open, {}}, 0, "", ""},
        {"mute prints nothing", ControlVerb::Mute, {Outcome::Done, MuteState::Muted, {}}, 0, "", ""},
        {"unmute prints nothing", ControlVerb::Unmute, {Outcome::Done, MuteState::Open, {}}, 0, "", ""},
        // The state that came back is what counts, not that an answer came: the push-to-talk key held keeps
        // the microphones open after --mute.
        {"mute answered open",
         ControlVerb::Mute,
         {Outcome::Done, MuteState::Open, {}},
         1,
         "",
         "Tarvik answered that the microphones are open, not muted.\n"},
        {"unmute answered muted",
         ControlVerb::Unmute,
         {Outcome::Done, MuteState::Muted, {}},
         1,
         "",
         "Tarvik answered that the microphones are muted, not open.\n"},
        {"no instance",
         ControlVerb::Toggle,
         {Outcome::NoInstance, MuteState::Muted, "name has no owner"},
         1,
         "",
         "Tarvik is not running.\n"},
        {"no instance for status",
         ControlVerb::Query,
         {Outcome::NoInstance, MuteState::Muted, {}},
         1,
         "",
         "Tarvik is not running.\n"},
        {"failed",
         ControlVerb::Mute,
         {Outcome::Failed, MuteState::Muted, "its control loop did not answer"},
         1,
         "",
         "The request to Tarvik failed: its control loop did not answer\n"},
        {"failed with a detail of two lines",
         ControlVerb::Unmute,
         {Outcome::Failed, MuteState::Muted, "first\nsecond\r\n"},
         1,
         "",
         "The request to Tarvik failed: first second \n"},
        // An escape sequence (ESC, and CSI as C1), a bidirectional override and a byte that is not UTF-8
        // never reach the terminal as such.
        {"failed with controls in the detail",
         ControlVerb::Mute,
         {Outcome::Failed, MuteState::Muted,
          "\x1b]0;x\x07\xc2\x9b"
          "2J\xe2\x80\xaeopen\xff"},
         1,
         "",
         "The request to Tarvik failed: ]0;x2Jopen\xef\xbf\xbd\n"},
        {"failed without a detail",
         ControlVerb::Query,
         {Outcome::Failed, MuteState::Muted, {}},
         1,
         "",
         "The request to Tarvik failed.\n"},
    };
    for (const auto& run_case : cases) {
        fake::FakeInstanceControlClient client(run_case.reply);
        CommandOutput output;
        EXPECT_EQ(run_control_verb(client, run_case.verb, output), run_case.exit_code) << run_case.name;
        EXPECT_EQ(client.sent, std::vector<ControlVerb>{run_case.verb}) << run_case.name;
        EXPECT_EQ(output.standard_output, run_case.standard_output) << run_case.name;
        EXPECT_EQ(output.standard_error, run_case.standard_error) << run_case.name;
    }
}

}  // namespace
}  // namespace tarvik
