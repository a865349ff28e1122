#include "update/http_exchange.h"

#include <vector>

#include "common/shown_text.h"

namespace tarvik::update {

void require_success_status(const platform::HttpResponse& response) {
    const int status = response.status();
    if (status >= 200 && status <= 299) {
        return;
    }
    std::string description = std::to_string(status);
    // The reason phrase is the server's own words: it reaches the error box, so only as one clean, short
    // line.
    const std::string reason = shown_text(response.reason(), MAX_SHOWN_REASON);
    if (!reason.empty()) {
        description += ' ';
        description += reason;
    }
    throw platform::HttpError(description);
}

std::string read_whole_body(platform::HttpResponse& response, std::size_t max_bytes) {
    std::string body;
    std::vector<char> buffer(READ_SIZE);
    while (const std::size_t count = response.read(buffer.data(), buffer.size())) {
        if (count > max_bytes - body.size()) {
            throw platform::HttpError("The answer is larger than " + std::to_string(max_bytes / 1024) +
                                      " KiB.");
        }
        body.append(buffer.data(), count);
    }
    return body;
}

}  // namespace tarvik::update
