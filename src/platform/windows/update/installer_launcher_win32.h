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

// The publisher an installer must be signed by: the common name of the signing certificate's subject and,
// when the list is not empty, one of the SHA-256 thumbprints of that certificate (64 hex digits each).
struct Publisher {
    std::string subject_name;
    std::vector<std::string> sha256_thumbprints;
};

// The thumbprints in `list`, separated by commas, semicolons, blanks or line breaks, as upper-case hex
// (colons dropped).
[[nodiscard]] std::vector<std::string> parse_thumbprints(std::string_view list);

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
