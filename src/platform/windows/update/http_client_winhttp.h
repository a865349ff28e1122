#pragma once

#include <windows.h>

#include "platform/http_client.h"

namespace tarvik::platform {

// What a request whose server certificate was checked for revocation does after its handshake failed with
// `error`, WinHTTP's secure-failure flags being `flags` (WINHTTP_CALLBACK_STATUS_FLAG_*, 0 when none came).
enum class RevocationFailure {
    Revoked,       // a certificate of the chain is revoked: refused, never asked again
    AskUnchecked,  // revocation could not be learned (no revocation server reachable or named), or WinHTTP
                   // said nothing of why (Wine never does): asked once more without the revocation check,
                   // which still verifies everything else
    Fail,          // anything else: the error stands
};
[[nodiscard]] RevocationFailure after_checked_handshake_failed(DWORD error, DWORD flags) noexcept;

// HTTPS through WinHTTP: the system's certificate store and proxy settings, redirects followed by WinHTTP
// itself but never to plain HTTP, the server's certificate checked for revocation where it can be.
// Synchronous; one object per exchange, on the thread that uses it.
class WinHttpClient final : public HttpClient {
  public:
    std::unique_ptr<HttpResponse> get(const std::string& url, std::string_view user_agent,
                                      HttpTimeouts timeouts) override;
};

}  // namespace tarvik::platform
