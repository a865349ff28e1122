#include "app/command_line.h"

#include <array>
#include <utility>

#include "common/constants.h"
#include "common/mute_state.h"
#include "common/shown_text.h"

namespace tarvik {
namespace {

using platform::ControlVerb;

constexpr std::array<std::pair<std::string_view, ControlVerb>, 4> VERB_OPTIONS{{
    {"--toggle", ControlVerb::Toggle},
    {"--mute", ControlVerb::Mute},
    {"--unmute", ControlVerb::Unmute},
    {"--status", ControlVerb::Query},
}};

// A detail from the other end goes to the terminal as one plain line however it came: a line break would
// look like two messages, an escape sequence or a bidirectional control could rewrite what the user reads.
constexpr std::size_t MAX_SHOWN_DETAIL = 300;

}  // namespace

CommandLine parse_command_line(const std::vector<std::string_view>& arguments) {
    if (arguments.empty()) {
        return {};
    }
    if (arguments.size() == 1) {
        for (const auto& [option, verb] : VERB_OPTIONS) {
            if (arguments.front() == option) {
                return {CommandLine::Kind::SendVerb, verb};
            }
        }
    }
    return {CommandLine::Kind::Unusable};
}

std::string usage_line(std::string_view program_name) {
    // The name as typed, without the folder it was found in.
    const auto folder_end = program_name.find_last_of("/\\");
    if (folder_end != std::string_view::npos) {
        program_name.remove_prefix(folder_end + 1);
    }
    return "usage: " + std::string(program_name.empty() ? std::string_view("tarvik") : program_name) +
           " [--toggle | --mute | --unmute | --status]\n";
}

int run_control_verb(platform::InstanceControlClient& client, ControlVerb verb, CommandOutput& output) {
    using Outcome = platform::ControlReply::Outcome;
    const platform::ControlReply reply = client.send(verb);
    switch (reply.outcome) {
        case Outcome::Done:
            if (verb == ControlVerb::Query) {
                output.standard_output += reply.mute_state == MuteState::Muted ? "muted\n" : "open\n";
            }
            if ((verb == ControlVerb::Mute && reply.mute_state != MuteState::Muted) ||
                (verb == ControlVerb::Unmute && reply.mute_state != MuteState::Open)) {
                output.standard_error +=
                    std::string(APP_NAME) + " answered that the microphones are " +
                    (reply.mute_state == MuteState::Muted ? "muted, not open" : "open, not muted") + ".\n";
                return EXIT_NOT_DONE;
            }
            return EXIT_DONE;
        case Outcome::NoInstance:
            output.standard_error += std::string(APP_NAME) + " is not running.\n";
            return EXIT_NOT_DONE;
        case Outcome::Failed:
            break;
    }
    const std::string detail = shown_text(reply.detail, MAX_SHOWN_DETAIL);
    output.standard_error +=
        "The request to " + std::string(APP_NAME) + " failed" + (detail.empty() ? "." : ": " + detail) + "\n";
    return EXIT_NOT_DONE;
}

}  // namespace tarvik
