#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <wintrust.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installer_launcher.h"

namespace tarvik::platform {

// The publisher an installer must be signed by: the common name of the signing certificate's subject (never
// empty: an empty name refuses every installer) and, when the list is not empty, a pin of that certificate:
// the SHA-256 of its public key (SubjectPublicKeyInfo, which stays when the certificate is renewed with the
// same key) or of the whole certificate (its thumbprint), 64 hex digits each. The name alone is what anyone
// can buy a certificate for; the configuration requires pins for every origin that can be reached.
struct Publisher {
    std::string subject_name;
    std::vector<std::string> sha256_pins;
};

// The pins in `list`, separated by commas, semicolons, blanks or line breaks, as upper-case hex (colons
// dropped).
[[nodiscard]] std::vector<std::string> parse_pins(std::string_view list);

// WinVerifyTrust's signature: how a launcher's files reach the system's trust check.
using TrustCall = std::function<LONG(HWND window, GUID* action, WINTRUST_DATA* data)>;

// Authenticode through WinVerifyTrust with revocation checked for the whole chain, plus checks of its own on
// the signer's chain (Wine's WinVerifyTrust accepts a signature whose root nobody trusts) and on the signer.
// A revocation server that cannot be reached does not refuse an installer; a revoked certificate does.
// Installers start with CreateProcessW, as programs, never through the shell's associations.
class WindowsInstallerLauncher final : public InstallerLauncher {
  public:
    // `trust_call` stands in for WinVerifyTrust only in tests that watch or break the check's steps.
    explicit WindowsInstallerLauncher(Publisher publisher, TrustCall trust_call = system_trust_call);

    std::unique_ptr<InstallerFile> create_file(const std::string& name) override;

  private:
    static LONG system_trust_call(HWND window, GUID* action, WINTRUST_DATA* data);

    Publisher publisher_;
    TrustCall trust_call_;
};

}  // namespace tarvik::platform
