#include "platform/windows/update/installer_launcher_win32.h"

#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <softpub.h>
#include <wintrust.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

#include "platform/windows/unique_handle.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

// Our own words where the system has none (Wine lacks most of these, and chain results are ours to give).
std::string own_trust_text(LONG result) {
    switch (static_cast<DWORD>(result)) {
        case 0x800B0100:  // TRUST_E_NOSIGNATURE
            return "No signature was found in the file.";
        case 0x80096010:  // TRUST_E_BAD_DIGEST
            return "The file's digital signature does not match its contents.";
        case 0x800B0109:  // CERT_E_UNTRUSTEDROOT
            return "The signature's certificate chain ends in a root that is not trusted.";
        case 0x800B010A:  // CERT_E_CHAINING
            return "The signature's certificate chain could not be built to a trusted root.";
        case 0x800B010C:  // CERT_E_REVOKED
        case 0x80092010:  // CRYPT_E_REVOKED
            return "A certificate of the signature's chain has been revoked by its issuer.";
        default: {
            std::array<char, 64> text{};
            std::snprintf(text.data(), text.size(), "The signature could not be verified (0x%08lX).",
                          static_cast<unsigned long>(result));
            return text.data();
        }
    }
}

std::string trust_text(LONG result) {
    UniqueHandle<wchar_t*, &LocalFree> buffer;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    std::wstring text = length == 0 ? std::wstring() : std::wstring(buffer.get(), length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    return text.empty() ? own_trust_text(result) : utf16_to_utf8(text);
}

// WinVerifyTrust's answers when a revocation server could not be reached: the signature itself may be
// sound, which the signer's chain then tells.
bool is_revocation_offline(LONG result) {
    switch (static_cast<DWORD>(result)) {
        case 0x80092013:  // CRYPT_E_REVOCATION_OFFLINE
        case 0x80092012:  // CRYPT_E_NO_REVOCATION_CHECK
        case 0x800B010E:  // CERT_E_REVOCATION_FAILURE
            return true;
        default:
            return false;
    }
}

// The signer's chain, which WinVerifyTrust has built; null when there is none.
const CERT_CHAIN_CONTEXT* signer_chain(HANDLE state) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer =
        provider == nullptr ? nullptr : WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    return signer == nullptr ? nullptr : signer->pChainContext;
}

// The chain's trust status; 0 when it ends in a trusted root and nothing in it is revoked. A revocation
// server that could not be reached leaves the status unknown, which is not counted: Windows itself lets a
// signature through then, and an installer must not become impossible behind a firewall that blocks them.
// What is known to be revoked refuses.
LONG chain_result(const CERT_CHAIN_CONTEXT* chain) {
    if (chain == nullptr) {
        return static_cast<LONG>(CERT_E_CHAINING);
    }
    const DWORD unknown_revocation = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    const DWORD status = chain->TrustStatus.dwErrorStatus & ~unknown_revocation;
    if (status == CERT_TRUST_NO_ERROR) {
        return 0;
    }
    if ((status & CERT_TRUST_IS_REVOKED) != 0) {
        return static_cast<LONG>(CERT_E_REVOKED);
    }
    return static_cast<LONG>((status & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0 ? CERT_E_UNTRUSTEDROOT
                                                                          : CERT_E_CHAINING);
}

const CERT_CONTEXT* leaf_certificate(const CERT_CHAIN_CONTEXT* chain) {
    if (chain == nullptr || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
        return nullptr;
    }
    return chain->rgpChain[0]->rgpElement[0]->pCertContext;
}

std::string common_name(const CERT_CONTEXT* certificate) {
    std::array<wchar_t, 512> name{};
    const DWORD length =
        CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                           name.data(), static_cast<DWORD>(name.size()));
    return length <= 1 ? std::string() : utf16_to_utf8(std::wstring(name.data(), length - 1));
}

std::string sha256_thumbprint(const CERT_CONTEXT* certificate) {
    std::array<BYTE, 32> hash{};
    DWORD size = static_cast<DWORD>(hash.size());
    if (!CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, certificate->pbCertEncoded,
                               certificate->cbCertEncoded, hash.data(), &size) ||
        size != hash.size()) {
        return {};
    }
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string text;
    for (const BYTE byte : hash) {
        text += HEX[byte >> 4];
        text += HEX[byte & 0x0F];
    }
    return text;
}

// Why the signer is not the publisher; nothing when it is.
std::optional<std::string> publisher_mismatch(const CERT_CONTEXT* leaf, const Publisher& publisher) {
    if (leaf == nullptr) {
        return "The signature names no signing certificate.";
    }
    const std::string signer = common_name(leaf);
    if (signer != publisher.subject_name) {
        return "The installer is signed by \"" + signer + "\", not by Tarvik's publisher \"" +
               publisher.subject_name + "\".";
    }
    const auto& allowed = publisher.sha256_thumbprints;
    if (!allowed.empty() &&
        std::find(allowed.begin(), allowed.end(), sha256_thumbprint(leaf)) == allowed.end()) {
        return "The installer's signing certificate is not one of Tarvik's publisher's certificates.";
    }
    return std::nullopt;
}

std::string system_text(DWORD error) {
    const std::string text = trust_text(static_cast<LONG>(HRESULT_FROM_WIN32(error)));
    return text.starts_with("The signature could not be verified")
               ? "Windows error " + std::to_string(error) + "."
               : text;
}

std::wstring random_hex(std::size_t digits) {
    std::random_device random;
    std::wstring text;
    for (std::size_t i = 0; i < digits; ++i) {
        text += L"0123456789abcdef"[random() % 16];
    }
    return text;
}

// The installer in its own folder. Written through a handle nobody may share; once finished, held through a
// read-only handle that lets others read (the loader must) but not write, replace or delete it.
class WindowsInstallerFile final : public InstallerFile {
  public:
    WindowsInstallerFile(std::filesystem::path folder, std::filesystem::path path, HANDLE writer)
        : folder_(std::move(folder)), path_(std::move(path)), handle_(writer) {}

    ~WindowsInstallerFile() override {
        handle_.reset();  // before the file can be deleted
        if (!started) {
            DeleteFileW(path_.c_str());
            RemoveDirectoryW(folder_.c_str());
        }
    }
    WindowsInstallerFile(const WindowsInstallerFile&) = delete;
    WindowsInstallerFile& operator=(const WindowsInstallerFile&) = delete;

    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
            if (!WriteFile(handle_.get(), bytes.data(), size, &written, nullptr) || written == 0) {
                throw std::runtime_error("Could not write " + utf16_to_utf8(path_.wstring()) + ": " +
                                         system_text(GetLastError()));
            }
            bytes.remove_prefix(written);
        }
    }

    void finish_writing() override {
        handle_.reset();
        // Only a process of this user could reach the private folder in between; whatever the file holds
        // once this handle has it is what the signature check sees and what starts.
        handle_.reset(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle_) {
            throw std::runtime_error("Could not hold " + utf16_to_utf8(path_.wstring()) + ": " +
                                     system_text(GetLastError()));
        }
    }

    const std::filesystem::path& path() const override { return path_; }
    HANDLE handle() const { return handle_.get(); }
    const std::filesystem::path& folder() const { return folder_; }

    bool started = false;

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
    FileHandle handle_;
};

}  // namespace

std::vector<std::string> parse_thumbprints(std::string_view list) {
    std::vector<std::string> thumbprints;
    std::string current;
    const auto finish = [&] {
        if (!current.empty()) thumbprints.push_back(std::exchange(current, {}));
    };
    for (const char c : list) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            finish();
        } else if (c != ':') {
            current += static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
        }
    }
    finish();
    return thumbprints;
}

WindowsInstallerLauncher::WindowsInstallerLauncher(Publisher publisher) : publisher_(std::move(publisher)) {}

std::unique_ptr<InstallerFile> WindowsInstallerLauncher::create_file(const std::string& name) {
    std::array<wchar_t, MAX_PATH + 1> temporary{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(temporary.size()), temporary.data());
    if (length == 0 || length > temporary.size()) {
        throw std::runtime_error("Could not find the temporary folder: " + system_text(GetLastError()));
    }
    const std::filesystem::path base(std::wstring(temporary.data(), length));
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path folder = base / (L"tarvik-update-" + random_hex(16));
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            throw std::runtime_error("Could not create a folder in " + utf16_to_utf8(base.wstring()) + ": " +
                                     system_text(GetLastError()));
        }
        const std::filesystem::path path = folder / utf8_to_utf16(name);
        const HANDLE writer =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (writer == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            RemoveDirectoryW(folder.c_str());
            throw std::runtime_error("Could not create " + utf16_to_utf8(path.wstring()) + ": " +
                                     system_text(error));
        }
        return std::make_unique<WindowsInstallerFile>(folder, path, writer);
    }
    throw std::runtime_error("Could not create a folder of its own for the download in " +
                             utf16_to_utf8(base.wstring()) + ".");
}

Verdict WindowsInstallerLauncher::verify_signature(InstallerFile& installer) {
    auto& file = static_cast<WindowsInstallerFile&>(installer);
    const std::wstring path = file.path().wstring();
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof(file_info);
    file_info.pcwszFilePath = path.c_str();
    // The held handle: what is verified is what starts.
    file_info.hFile = file.handle();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

    const auto no_window = static_cast<HWND>(INVALID_HANDLE_VALUE);
    LONG result = WinVerifyTrust(no_window, &action, &data);
    std::optional<std::string> refusal;
    if (result == 0 || is_revocation_offline(result)) {
        const CERT_CHAIN_CONTEXT* chain = signer_chain(data.hWVTStateData);
        result = chain_result(chain);
        if (result == 0) {
            refusal = publisher_mismatch(leaf_certificate(chain), publisher_);
        }
    }
    if (result != 0) {
        refusal = trust_text(result);
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(no_window, &action, &data);
    return refusal ? Verdict::refused(*refusal) : Verdict::accepted();
}

Verdict WindowsInstallerLauncher::launch(InstallerFile& installer) {
    auto& file = static_cast<WindowsInstallerFile&>(installer);
    std::wstring command_line = L"\"" + file.path().wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(file.path().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        file.folder().c_str(), &startup, &process)) {
        return Verdict::refused(system_text(GetLastError()));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    file.started = true;
    return Verdict::accepted();
}

}  // namespace tarvik::platform
