#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvik::platform {

// A failure of an HTTP exchange (an unusable URL, name resolution, connection, time-out, certificate, reading
// the body), with a description a person can read: what failed and, where the layer tells, why.
class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How long one exchange may take: every wait for data (connecting included), and the whole exchange from the
// request to the end of the body, so that a server that sends a trickle cannot hold it for ever.
struct HttpTimeouts {
    std::chrono::seconds each_wait;
    std::chrono::seconds whole_exchange;
};

// The answer to a GET, after redirects: its status and headers at once, its body streamed.
class HttpResponse {
  public:
    virtual ~HttpResponse() = default;

    virtual int status() const = 0;
    // The reason phrase of the final status line ("Not Found"); empty when the server sent none (HTTP/2).
    virtual std::string reason() const = 0;
    // A header of the final answer by its name, compared without regard to case; nothing when absent.
    virtual std::optional<std::string> header(std::string_view name) const = 0;
    // Reads up to `size` bytes of the body into `buffer`; 0 at its end. Throws HttpError on a failure,
    // a time-out between two pieces of data included.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// HTTPS only, with the system's trusted roots and proxy settings.
class HttpClient {
  public:
    virtual ~HttpClient() = default;

    // A GET of an https URL with the one header "User-Agent: `user_agent`", no cookies and no credentials;
    // redirects followed only to https URLs; the certificate chain verified against the system's trusted
    // roots and the host name matched. Past either of `timeouts` the exchange fails, in get() or in a read.
    // Returns once the final answer's headers have arrived, whatever its status. Throws HttpError, also for
    // a URL or a redirect that is not https.
    virtual std::unique_ptr<HttpResponse> get(const std::string& url, std::string_view user_agent,
                                              HttpTimeouts timeouts) = 0;
};

}  // namespace tarvik::platform
