#pragma once

#include "platform/http_client.h"

namespace tarvik::platform {

// HTTP(S) through WinHTTP: the system's certificate store and proxy settings, redirects followed by WinHTTP
// itself. Synchronous; one object per exchange, on the thread that uses it.
class WinHttpClient final : public HttpClient {
  public:
    std::unique_ptr<HttpResponse> get(const std::string& url, std::string_view user_agent,
                                      std::chrono::seconds timeout) override;
};

}  // namespace tarvik::platform
