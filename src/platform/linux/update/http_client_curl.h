#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace tarvik::platform {

// HTTP(S) through libcurl: the system's CA bundle, the usual proxy variables, redirects limited to http and
// https. The body is pulled from the network only as the caller reads it, so it is never held whole.
class CurlHttpClient final : public HttpClient {
  public:
    // `extra_ca_file`: a CA certificate file trusted as well (the test build's local service); empty for the
    // system's roots only.
    explicit CurlHttpClient(std::string extra_ca_file = {});
    ~CurlHttpClient() override;

    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    std::unique_ptr<HttpResponse> get(const std::string& url, std::string_view user_agent,
                                      HttpTimeouts timeouts) override;

  private:
    std::string extra_ca_file_;
};

}  // namespace tarvik::platform
