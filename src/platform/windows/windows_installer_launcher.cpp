/*
 * Checks the Authenticode signature of an installer and starts it through the shell; both
 * operations return nothing on success and a sentence for the user on failure. verify_signature
 * asks WinVerifyTrust first and, only if that accepts, reads the chain status out of the same
 * verification state. A failure code from either step becomes text in trust_text, which prefers
 * the system's message over the fixed ones here. launch has its own code range and texts, and does
 * not verify anything itself, so the order of the two calls is the caller's to keep.
 */
#include "platform/windows/windows_installer_launcher.h"

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <softpub.h>
#include <wintrust.h>

#include <array>
#include <cstdio>

#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

// Our own words where the system has none (Wine lacks most of these, and chain results are ours to give).
std::string own_trust_text(LONG result) {
    // As a LONG these codes are negative; the cast makes them match the unsigned labels, so
    // -2146762496 is found as 0x800B0100.
    switch (static_cast<DWORD>(result)) {
        case 0x800B0100:  // TRUST_E_NOSIGNATURE
            return "No signature was found in the file.";
        case 0x80096010:  // TRUST_E_BAD_DIGEST
            return "The file's digital signature does not match its contents.";
        case 0x800B0109:  // CERT_E_UNTRUSTEDROOT
            return "The signature's certificate chain ends in a root that is not trusted.";
        case 0x800B010A:  // CERT_E_CHAINING
            return "The signature's certificate chain could not be built to a trusted root.";
        default: {
            std::array<char, 64> text{};
            std::snprintf(text.data(), text.size(), "The signature could not be verified (0x%08lX).",
                          static_cast<unsigned long>(result));
            return text.data();
        }
    }
}

std::string trust_text(LONG result) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here. On failure it stays null, which LocalFree accepts.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length == 0 ? std::wstring() : std::wstring(buffer, length);
    LocalFree(buffer);
    // System messages end in a line break, which would show up in the middle of the caller's text.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    return text.empty() ? own_trust_text(result) : utf16_to_utf8(text);
}

// The trust status of the signer's chain, which WinVerifyTrust has built; 0 when it ends in a trusted root.
LONG signer_chain_result(HANDLE state) {
    // The provider data belongs to the verification state, so this must run before that state is
    // closed.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer =
        provider == nullptr ? nullptr : WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    // A chain that cannot be inspected counts as a failure, never as trusted.
    if (signer == nullptr || signer->pChainContext == nullptr) {
        return static_cast<LONG>(CERT_E_CHAINING);
    }
    // Any status bit fails the check. An untrusted root is named even when other bits are set
    // beside it; the rest share the general chain error.
    const DWORD status = signer->pChainContext->TrustStatus.dwErrorStatus;
    if (status == CERT_TRUST_NO_ERROR) {
        return 0;
    }
    return static_cast<LONG>((status & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0 ? CERT_E_UNTRUSTEDROOT
                                                                          : CERT_E_CHAINING);
}

// ShellExecuteW's own codes (32 and below); the system has no texts for them.
std::string shell_failure_text(INT_PTR code) {
    switch (code) {
        case 0:
        case SE_ERR_OOM:
            return "The system is out of memory or resources.";
        case SE_ERR_FNF:
            return "The file was not found.";
        case SE_ERR_PNF:
            return "The path was not found.";
        case SE_ERR_ACCESSDENIED:
            return "Access was denied, or starting the file was cancelled.";
        case ERROR_BAD_FORMAT:
            return "The file is not a valid Windows program.";
        case SE_ERR_SHARE:
            return "The file is in use by another program.";
        case SE_ERR_NOASSOC:
        case SE_ERR_ASSOCINCOMPLETE:
            return "No program is associated with this type of file.";
        default:
            return "The system could not start the file (error " + std::to_string(code) + ").";
    }
}

}  // namespace

std::optional<std::string> WindowsInstallerLauncher::verify_signature(
    const std::filesystem::path& installer) {
    // The structures below keep only raw pointers, so this string has to outlive both
    // WinVerifyTrust calls.
    const std::wstring path = installer.wstring();
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // Keeps the provider's state open in hWVTStateData after the call, for signer_chain_result to
    // read.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

    // This handle value tells WinVerifyTrust that no user is there to answer a dialog.
    const auto no_window = static_cast<HWND>(INVALID_HANDLE_VALUE);
    LONG result = WinVerifyTrust(no_window, &action, &data);
    if (result == 0) {
        result = signer_chain_result(data.hWVTStateData);
    }
    // Closing frees the state whether or not the file was accepted. Its return value is dropped,
    // so result still holds the verdict.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(no_window, &action, &data);

    if (result == 0) {
        return std::nullopt;
    }
    return trust_text(result);
}

std::optional<std::string> WindowsInstallerLauncher::launch(const std::filesystem::path& installer) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, nullptr, installer.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns no real handle: a value above 32 means success, and 32 or less is an
    // error code.
    if (result > 32) {
        return std::nullopt;
    }
    return shell_failure_text(result);
}

}  // namespace tarvik::platform
