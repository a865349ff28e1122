#pragma once

#include "platform/http_client.h"

namespace tarvik::platform {

// HTTPS through WinHTTP: the system's certificate store and proxy settings, redirects followed by WinHTTP
// itself but never to plain HTTP. Synchronous; one object per exchange, on the thread that uses it.
class WinHttpClient final : public HttpClient {
  public:
    std::unique_ptr<HttpResponse> get(const std::string& url, std::string_view user_agent,
                                      HttpTimeouts timeouts) override;
};

}  // namespace tarvik::platform
