#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/instance_control.h"

namespace tarvik::platform {

// One exchange per connection on the control pipe, one message each way: the client writes a verb word
// ("toggle", "mute", "unmute", "status", "show") and the server answers "muted", "open" or "error <one
// line>". Neither side reads a message longer than this; a longer request is refused unread.
inline constexpr std::size_t CONTROL_PIPE_MESSAGE_LIMIT = 256;

std::string_view control_request_word(ControlVerb verb) noexcept;
// Nothing for a word the server does not know.
[[nodiscard]] std::optional<ControlVerb> control_verb_of_word(std::string_view word) noexcept;

std::string control_state_reply(MuteState state);
// `why` is cut to one line that fits a message.
std::string control_error_reply(std::string_view why);

// What the client makes of the server's message: Done or Failed, never NoInstance.
[[nodiscard]] ControlReply control_reply_of_message(std::string_view message);

}  // namespace tarvik::platform
