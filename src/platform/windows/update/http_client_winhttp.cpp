#include "platform/windows/update/http_client_winhttp.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/unique_handle.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

// WSAETIMEDOUT: what Wine reports when WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT runs out.
constexpr DWORD SOCKET_TIMED_OUT = 10060;

// winhttp.dll has no message table under Wine (and FormatMessageW needs the module on Windows), so the texts
// are our own.
std::string describe_winhttp_error(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
        case SOCKET_TIMED_OUT:
            return "The connection timed out.";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "The server name could not be resolved.";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "Could not connect to the server.";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_FAILURE:
            return "The secure connection could not be established (certificate not trusted or not valid for "
                   "this host).";
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return "The address is not a valid HTTP or HTTPS URL.";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "The connection to the server was reset.";
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return "A redirect could not be followed.";
        default:
            return "WinHTTP error " + std::to_string(code) + ".";
    }
}

[[noreturn]] void fail_with_last_error() {
    throw HttpError(describe_winhttp_error(GetLastError()));
}

// One WinHTTP handle, closed when it goes.
using InternetHandle = UniqueHandle<HINTERNET, &WinHttpCloseHandle>;

InternetHandle open_session(const std::wstring& agent) {
    // The automatic proxy (Windows 8.1 and later) follows the user's settings, script included; older systems
    // and Wine refuse it, and take the proxy set with netsh instead.
    HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
        session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (session == nullptr) {
        fail_with_last_error();
    }
    return InternetHandle(session);
}

using Clock = std::chrono::steady_clock;

// The time left for one wait: the per-wait limit, or less when the whole exchange's end comes sooner.
// Throws once the exchange is over time.
DWORD wait_ms(HttpTimeouts timeouts, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        throw HttpError("The exchange took longer than " + std::to_string(timeouts.whole_exchange.count()) +
                        " seconds.");
    }
    return static_cast<DWORD>(std::min<long long>(
        left.count(), std::chrono::duration_cast<std::chrono::milliseconds>(timeouts.each_wait).count()));
}

class WinHttpResponse final : public HttpResponse {
  public:
    WinHttpResponse(InternetHandle session, InternetHandle connection, InternetHandle request,
                    HttpTimeouts timeouts, Clock::time_point deadline)
        : session_(std::move(session)),
          connection_(std::move(connection)),
          request_(std::move(request)),
          timeouts_(timeouts),
          deadline_(deadline) {}

    int status() const override {
        DWORD code = 0;
        DWORD size = sizeof(code);
        WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
        return static_cast<int>(code);
    }

    std::string reason() const override {
        return query_text(WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX).value_or("");
    }

    std::optional<std::string> header(std::string_view name) const override {
        const std::wstring wide_name = utf8_to_utf16(name);
        return query_text(WINHTTP_QUERY_CUSTOM, wide_name.c_str());
    }

    // One wait for data at most, shortened to the exchange's end, then what has arrived: a server that
    // trickles cannot keep a read, or the exchange, going past its deadline.
    std::size_t read(char* buffer, std::size_t size) override {
        DWORD wait = wait_ms(timeouts_, deadline_);
        WinHttpSetOption(request_.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof(wait));
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request_.get(), &available)) {
            fail_with_last_error();
        }
        if (available == 0) {
            return 0;
        }
        wait_ms(timeouts_, deadline_);
        const auto wanted =
            static_cast<DWORD>(std::min<std::size_t>({size, available, std::numeric_limits<DWORD>::max()}));
        DWORD received = 0;
        if (!WinHttpReadData(request_.get(), buffer, wanted, &received)) {
            fail_with_last_error();
        }
        return received;
    }

  private:
    std::optional<std::string> query_text(DWORD what, const wchar_t* name) const {
        DWORD size = 0;
        WinHttpQueryHeaders(request_.get(), what, name, WINHTTP_NO_OUTPUT_BUFFER, &size,
                            WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return std::nullopt;  // absent, or present and empty
        }
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (!WinHttpQueryHeaders(request_.get(), what, name, text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
            return std::nullopt;
        }
        text.resize(size / sizeof(wchar_t));
        return utf16_to_utf8(text);
    }

    // The request dies before its connection, and that before the session.
    InternetHandle session_;
    InternetHandle connection_;
    InternetHandle request_;
    HttpTimeouts timeouts_;
    Clock::time_point deadline_;
};

// Whether a request has WinHTTP check the server's certificate chain for revocation.
enum class Revocation { Checked, NotChecked };

// What WinHTTP reported about a failed TLS handshake (WINHTTP_CALLBACK_STATUS_FLAG_*).
void CALLBACK note_secure_failure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                  DWORD length) {
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && information != nullptr &&
        length >= sizeof(DWORD)) {
        *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(information);
    }
}

// Opens and sends the GET and waits for the answer's headers. An empty handle (only with
// Revocation::Checked) when the handshake failed for no other reason than that revocation could not be
// checked; throws HttpError for every other failure, a revoked certificate included.
InternetHandle send_request(HINTERNET connection, const std::wstring& path, int milliseconds,
                            Revocation revocation) {
    InternetHandle request(WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (request.get() == nullptr) {
        fail_with_last_error();
    }
    // Redirects stay on HTTPS (the default of WinHTTP; set so that no other default can change it).
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof(redirects))) {
        fail_with_last_error();
    }
    // Wine applies the receive time-out to the body only; this one bounds the wait for the answer's headers.
    DWORD response_timeout = static_cast<DWORD>(milliseconds);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                     sizeof(response_timeout));
    // No cookies and no credentials of the user's go out with the request.
    DWORD disable = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable));
    DWORD no_logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &no_logon, sizeof(no_logon));

    DWORD secure_failure = 0;
    if (revocation == Revocation::Checked) {
        DWORD check = WINHTTP_ENABLE_SSL_REVOCATION;
        if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_ENABLE_FEATURE, &check, sizeof(check))) {
            fail_with_last_error();
        }
        WinHttpSetStatusCallback(request.get(), note_secure_failure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
    }
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            reinterpret_cast<DWORD_PTR>(&secure_failure)) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        const DWORD error = GetLastError();
        if (revocation == Revocation::Checked) {
            switch (after_checked_handshake_failed(error, secure_failure)) {
                case RevocationFailure::Revoked:
                    throw HttpError("The server's certificate has been revoked.");
                case RevocationFailure::AskUnchecked:
                    return {};
                case RevocationFailure::Fail:
                    break;
            }
        }
        throw HttpError(describe_winhttp_error(error));
    }
    return request;
}

}  // namespace

RevocationFailure after_checked_handshake_failed(DWORD error, DWORD flags) noexcept {
    if ((flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) != 0) {
        return RevocationFailure::Revoked;
    }
    if (error != ERROR_WINHTTP_SECURE_FAILURE && error != ERROR_WINHTTP_SECURE_CHANNEL_ERROR) {
        return RevocationFailure::Fail;
    }
    return flags == 0 || flags == WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED
               ? RevocationFailure::AskUnchecked
               : RevocationFailure::Fail;
}

std::unique_ptr<HttpResponse> WinHttpClient::get(const std::string& url, std::string_view user_agent,
                                                 HttpTimeouts timeouts) {
    const Clock::time_point deadline = Clock::now() + timeouts.whole_exchange;
    const std::wstring wide_url = utf8_to_utf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) {
        fail_with_last_error();
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) {
        throw HttpError("Only https URLs are used.");
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) {
        path = L"/";
    }

    InternetHandle session = open_session(utf8_to_utf16(user_agent));
    const int milliseconds = static_cast<int>(wait_ms(timeouts, deadline));
    // Resolving, connecting, sending and the wait for the answer; each read sets its own wait.
    if (!WinHttpSetTimeouts(session.get(), milliseconds, milliseconds, milliseconds, milliseconds)) {
        fail_with_last_error();
    }
    InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (connection.get() == nullptr) {
        fail_with_last_error();
    }
    InternetHandle request = send_request(connection.get(), path, milliseconds, Revocation::Checked);
    if (!request) {
        // The revocation could not be learned (no revocation server reachable, or none named, as for a
        // private CA): the request goes again without that check, which verifies the chain and the name as
        // before, as Windows itself lets a signature through then. A certificate known to be revoked never
        // gets here.
        request = send_request(connection.get(), path, milliseconds, Revocation::NotChecked);
    }
    wait_ms(timeouts, deadline);
    return std::make_unique<WinHttpResponse>(std::move(session), std::move(connection), std::move(request),
                                             timeouts, deadline);
}

}  // namespace tarvik::platform
