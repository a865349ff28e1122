#pragma once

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

// Authenticode through WinVerifyTrust with revocation checked for the whole chain, plus checks of its own on
// the signer's chain (Wine's WinVerifyTrust accepts a signature whose root nobody trusts) and on the signer.
// A revocation server that cannot be reached does not refuse an installer; a revoked certificate does.
// Installers start with CreateProcessW, as programs, never through the shell's associations.
class WindowsInstallerLauncher final : public InstallerLauncher {
  public:
    explicit WindowsInstallerLauncher(Publisher publisher);

    std::unique_ptr<InstallerFile> create_file(const std::string& name) override;
    Verdict verify_signature(InstallerFile& installer) override;
    Verdict launch(InstallerFile& installer) override;

  private:
    Publisher publisher_;
};

}  // namespace tarvik::platform
