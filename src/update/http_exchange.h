#pragma once

#include <cstddef>
#include <string>

#include "platform/http_client.h"

namespace tarvik::update {

// Both exchanges send "User-Agent: Tarvik" and read the body in pieces of at most this many bytes.
inline constexpr std::size_t READ_SIZE = 65536;

// Throws HttpError "{code} {reason}" (just the code when the server gave no reason) unless the final status
// lies in 200 to 299. The reason is shown_text (common/shown_text.h) of the server's, at most
// MAX_SHOWN_REASON code points.
inline constexpr std::size_t MAX_SHOWN_REASON = 80;
void require_success_status(const platform::HttpResponse& response);

// The whole body, read to its end in pieces of READ_SIZE. Throws HttpError as soon as it holds more than
// `max_bytes`, having kept no more than one piece beyond them.
[[nodiscard]] std::string read_whole_body(platform::HttpResponse& response, std::size_t max_bytes);

}  // namespace tarvik::update
