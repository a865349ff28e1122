#include "platform/linux/update/http_client_curl.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "common/ascii_text.h"

namespace tarvik::platform {
namespace {

// How long one wait inside the transfer loop may block before curl's own timers are looked at again.
constexpr int POLL_MS = 1000;
constexpr long MAX_REDIRECTS = 10;

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Keeps libcurl's process-wide state alive for as long as any client or answer uses it.
struct CurlGlobal {
    CurlGlobal() {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw HttpError("The HTTP library could not be initialised.");
        }
    }
    ~CurlGlobal() { curl_global_cleanup(); }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

// One exchange, driven through a multi handle so that it advances only while get() or read() waits for it:
// the write callback takes data only while a read wants more and pauses the transfer otherwise.
class CurlResponse final : public HttpResponse {
  public:
    CurlResponse() : easy_(curl_easy_init()), multi_(curl_multi_init()) {
        if (easy_ == nullptr || multi_ == nullptr) {
            throw HttpError("The HTTP library could not start a transfer.");
        }
        error_buffer_[0] = '\0';
    }

    ~CurlResponse() override {
        curl_multi_remove_handle(multi_, easy_);
        curl_slist_free_all(request_headers_);
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
    }

    CurlResponse(const CurlResponse&) = delete;
    CurlResponse& operator=(const CurlResponse&) = delete;

    void start(const std::string& url, std::string_view user_agent, HttpTimeouts timeouts,
               const std::string& extra_ca_file) {
        const long seconds = static_cast<long>(timeouts.each_wait.count());
        const long whole_ms = static_cast<long>(std::chrono::milliseconds(timeouts.whole_exchange).count());
        const std::string agent(user_agent);
        // curl adds "Accept: */*" by itself; an empty value removes it, so User-Agent is our only header.
        request_headers_ = curl_slist_append(nullptr, "Accept:");
        const bool set =
            option(CURLOPT_URL, url.c_str()) && option(CURLOPT_USERAGENT, agent.c_str()) &&
            option(CURLOPT_HTTPHEADER, request_headers_) && option(CURLOPT_ERRORBUFFER, error_buffer_) &&
            // HTTPS on every hop: a redirect to plain HTTP fails the exchange.
            option(CURLOPT_PROTOCOLS_STR, "https") && option(CURLOPT_FOLLOWLOCATION, 1L) &&
            option(CURLOPT_REDIR_PROTOCOLS_STR, "https") && option(CURLOPT_MAXREDIRS, MAX_REDIRECTS) &&
            // Worker threads: no SIGALRM for name resolution's time-out.
            option(CURLOPT_NOSIGNAL, 1L) && option(CURLOPT_CONNECTTIMEOUT, seconds) &&
            // The time-out bounds every wait for data, not the whole exchange: less than one
            // byte a second for that long ends it.
            option(CURLOPT_LOW_SPEED_LIMIT, 1L) && option(CURLOPT_LOW_SPEED_TIME, seconds) &&
            // And the whole exchange, time between reads included, so that a trickle cannot hold it.
            option(CURLOPT_TIMEOUT_MS, whole_ms) && option(CURLOPT_SSL_VERIFYPEER, 1L) &&
            option(CURLOPT_SSL_VERIFYHOST, 2L) && option(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
            option(CURLOPT_HEADERFUNCTION, &CurlResponse::on_header) && option(CURLOPT_HEADERDATA, this) &&
            option(CURLOPT_WRITEFUNCTION, &CurlResponse::on_body) && option(CURLOPT_WRITEDATA, this) &&
            (extra_ca_file.empty() || option(CURLOPT_CAINFO, extra_ca_file.c_str()));
        if (!set || curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            throw HttpError("The request could not be prepared: " + std::string(error_buffer_));
        }
        pump_until([this] { return final_headers_done_; });
    }

    int status() const override { return status_; }
    std::string reason() const override { return reason_; }

    std::optional<std::string> header(std::string_view name) const override {
        const auto found = headers_.find(lower_ascii(name));
        if (found == headers_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    std::size_t read(char* buffer, std::size_t size) override {
        if (size == 0) {
            return 0;
        }
        wanted_ = size;
        if (paused_) {
            paused_ = false;
            // May hand over the held-back data at once, through on_body.
            curl_easy_pause(easy_, CURLPAUSE_CONT);
        }
        pump_until([this] { return pending_.size() >= wanted_; });
        const std::size_t count = std::min(size, pending_.size());
        std::memcpy(buffer, pending_.data(), count);
        pending_.erase(0, count);
        wanted_ = 0;
        return count;
    }

  private:
    template <typename T>
    bool option(CURLoption which, T value) {
        return curl_easy_setopt(easy_, which, value) == CURLE_OK;
    }

    // Runs the transfer until `ready` holds or it has ended; a failed end throws.
    template <typename Ready>
    void pump_until(Ready ready) {
        while (!ready() && !finished_) {
            int running = 0;
            CURLMcode code = curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    finished_ = true;
                    result_ = message->data.result;
                }
            }
            if (code == CURLM_OK && !ready() && !finished_) {
                code = curl_multi_poll(multi_, nullptr, 0, POLL_MS, nullptr);
            }
            if (code != CURLM_OK) {
                throw HttpError(curl_multi_strerror(code));
            }
        }
        if (finished_ && result_ != CURLE_OK) {
            std::string text = curl_easy_strerror(result_);
            if (error_buffer_[0] != '\0') {
                text += ": ";
                text += error_buffer_;
            }
            throw HttpError(text);
        }
    }

    // Header lines of every answer, redirects included; a status line starts a new answer, and its blank
    // line ends it. The answer that is neither informational nor a redirect curl follows is the final one.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto& self = *static_cast<CurlResponse*>(self_pointer);
        const std::size_t length = size * count;
        const std::string_view line = trim(std::string_view(data, length));
        if (line.starts_with("HTTP/")) {
            self.headers_.clear();
            self.status_ = 0;
            self.reason_.clear();
            const std::size_t code_start = line.find(' ');
            if (code_start != std::string_view::npos) {
                std::string_view rest = line.substr(code_start + 1);
                const std::size_t code_end = rest.find(' ');
                const std::string code(rest.substr(0, code_end));
                self.status_ = std::atoi(code.c_str());
                if (code_end != std::string_view::npos) {
                    self.reason_ = std::string(trim(rest.substr(code_end + 1)));
                }
            }
        } else if (line.empty()) {
            const bool informational = self.status_ >= 100 && self.status_ < 200;
            const bool followed = self.status_ >= 300 && self.status_ < 400 && self.status_ != 304 &&
                                  self.headers_.contains("location");
            self.final_headers_done_ = !informational && !followed;
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            self.headers_.try_emplace(lower_ascii(trim(line.substr(0, colon))),
                                      std::string(trim(line.substr(colon + 1))));
        }
        return length;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto& self = *static_cast<CurlResponse*>(self_pointer);
        if (self.pending_.size() >= self.wanted_) {
            // Delivered again, whole, once a read resumes the transfer.
            self.paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self.pending_.append(data, size * count);
        return size * count;
    }

    CurlGlobal global_;
    CURL* easy_;
    CURLM* multi_;
    curl_slist* request_headers_ = nullptr;
    char error_buffer_[CURL_ERROR_SIZE];

    int status_ = 0;
    std::string reason_;
    std::map<std::string, std::string> headers_;  // by lower-case name
    bool final_headers_done_ = false;

    std::string pending_;     // body received but not yet read: at most one piece beyond what a read asks
    std::size_t wanted_ = 0;  // what the current read asks for; 0 between reads, which pauses the transfer
    bool paused_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
};

}  // namespace

CurlHttpClient::CurlHttpClient(std::string extra_ca_file) : extra_ca_file_(std::move(extra_ca_file)) {}

CurlHttpClient::~CurlHttpClient() = default;

std::unique_ptr<HttpResponse> CurlHttpClient::get(const std::string& url, std::string_view user_agent,
                                                  HttpTimeouts timeouts) {
    auto response = std::make_unique<CurlResponse>();
    response->start(url, user_agent, timeouts, extra_ca_file_);
    return response;
}

}  // namespace tarvik::platform
