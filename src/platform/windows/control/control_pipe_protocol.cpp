#include "platform/windows/control/control_pipe_protocol.h"

#include <algorithm>

namespace tarvik::platform {

namespace {

constexpr std::string_view MUTED_REPLY = "muted";
constexpr std::string_view OPEN_REPLY = "open";
constexpr std::string_view ERROR_PREFIX = "error ";

struct VerbWord {
    ControlVerb verb;
    std::string_view word;
};
constexpr VerbWord VERB_WORDS[] = {
    {ControlVerb::Toggle, "toggle"}, {ControlVerb::Mute, "mute"},       {ControlVerb::Unmute, "unmute"},
    {ControlVerb::Query, "status"},  {ControlVerb::ShowWindow, "show"},
};

// Up to the first line break, and short enough for a message with its prefix.
std::string one_line(std::string_view text) {
    text = text.substr(0, text.find_first_of("\r\n"));
    return std::string(text.substr(0, CONTROL_PIPE_MESSAGE_LIMIT - ERROR_PREFIX.size()));
}

}  // namespace

std::string_view control_request_word(ControlVerb verb) noexcept {
    const auto* found = std::find_if(std::begin(VERB_WORDS), std::end(VERB_WORDS),
                                     [verb](const VerbWord& entry) { return entry.verb == verb; });
    return found == std::end(VERB_WORDS) ? std::string_view() : found->word;
}

std::optional<ControlVerb> control_verb_of_word(std::string_view word) noexcept {
    for (const auto& entry : VERB_WORDS) {
        if (entry.word == word) return entry.verb;
    }
    return std::nullopt;
}

std::string control_state_reply(MuteState state) {
    return std::string(state == MuteState::Muted ? MUTED_REPLY : OPEN_REPLY);
}

std::string control_error_reply(std::string_view why) {
    return std::string(ERROR_PREFIX) + one_line(why);
}

ControlReply control_reply_of_message(std::string_view message) {
    ControlReply reply;
    if (message == MUTED_REPLY || message == OPEN_REPLY) {
        reply.outcome = ControlReply::Outcome::Done;
        reply.mute_state = mute_state_for(message == MUTED_REPLY);
    } else if (message.substr(0, ERROR_PREFIX.size()) == ERROR_PREFIX) {
        reply.detail = "the running instance refused: " + one_line(message.substr(ERROR_PREFIX.size()));
    } else {
        reply.detail = "the running instance gave an answer this version does not understand";
    }
    return reply;
}

}  // namespace tarvik::platform
