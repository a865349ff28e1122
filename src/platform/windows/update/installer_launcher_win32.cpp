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

#include "common/shown_text.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/update/private_folder_security.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

// A signing certificate's name is its owner's words, cut to this in a refusal.
constexpr std::size_t MAX_SHOWN_SIGNER = 64;

// Our own words where the system has none (Wine lacks most of these, and chain results are ours to give).
std::string own_trust_text(LONG result) {
    switch (result) {
        case TRUST_E_NOSIGNATURE:
            return "No signature was found in the file.";
        case TRUST_E_BAD_DIGEST:
            return "The file's digital signature does not match its contents.";
        case CERT_E_UNTRUSTEDROOT:
            return "The signature's certificate chain ends in a root that is not trusted.";
        case CERT_E_CHAINING:
            return "The signature's certificate chain could not be built to a trusted root.";
        case CERT_E_REVOKED:
        case CRYPT_E_REVOKED:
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
    switch (result) {
        case CRYPT_E_REVOCATION_OFFLINE:
        case CRYPT_E_NO_REVOCATION_CHECK:
        case CERT_E_REVOCATION_FAILURE:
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
        return CERT_E_CHAINING;
    }
    const DWORD unknown_revocation = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    const DWORD status = chain->TrustStatus.dwErrorStatus & ~unknown_revocation;
    if (status == CERT_TRUST_NO_ERROR) {
        return ERROR_SUCCESS;
    }
    if ((status & CERT_TRUST_IS_REVOKED) != 0) {
        return CERT_E_REVOKED;
    }
    return (status & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0 ? CERT_E_UNTRUSTEDROOT : CERT_E_CHAINING;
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

std::string sha256_hex(const BYTE* bytes, DWORD size) {
    std::array<BYTE, 32> hash{};
    DWORD hash_size = static_cast<DWORD>(hash.size());
    if (!CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, bytes, size, hash.data(), &hash_size) ||
        hash_size != hash.size()) {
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

// The certificate's pins: the SHA-256 of its DER-encoded SubjectPublicKeyInfo (as `openssl pkey -pubin
// -outform der` writes it) and of the whole certificate. Empty texts for what could not be computed.
std::array<std::string, 2> certificate_pins(const CERT_CONTEXT* certificate) {
    std::string public_key;
    UniqueHandle<BYTE*, &LocalFree> encoded;
    DWORD encoded_size = 0;
    if (CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                            &certificate->pCertInfo->SubjectPublicKeyInfo, CRYPT_ENCODE_ALLOC_FLAG, nullptr,
                            encoded.put(), &encoded_size)) {
        public_key = sha256_hex(encoded.get(), encoded_size);
    }
    return {public_key, sha256_hex(certificate->pbCertEncoded, certificate->cbCertEncoded)};
}

// Why the signer is not the publisher; nothing when it is.
std::optional<std::string> publisher_mismatch(const CERT_CONTEXT* leaf, const Publisher& publisher) {
    if (publisher.subject_name.empty()) {
        return "No publisher is configured for Tarvik's updates.";
    }
    if (leaf == nullptr) {
        return "The signature names no signing certificate.";
    }
    const std::string signer = common_name(leaf);
    if (signer != publisher.subject_name) {
        // The name is the certificate owner's words: shown only as one clean, short line.
        return "The installer is signed by \"" + shown_text(signer, MAX_SHOWN_SIGNER) +
               "\", not by Tarvik's publisher \"" + publisher.subject_name + "\".";
    }
    const auto& allowed = publisher.sha256_pins;
    if (allowed.empty()) {
        return std::nullopt;
    }
    for (const std::string& pin : certificate_pins(leaf)) {
        if (!pin.empty() && std::find(allowed.begin(), allowed.end(), pin) != allowed.end()) {
            return std::nullopt;
        }
    }
    return "The installer is signed with a certificate for the name \"" + publisher.subject_name +
           "\" that is not one of Tarvik's publisher's certificates.";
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

// What WinVerifyTrust holds between its verify and its close (the signer's chain among it), given back when
// this goes, however the steps in between end.
class TrustState {
  public:
    TrustState(const TrustCall& trust_call, WINTRUST_DATA& data) : trust_call_(trust_call), data_(data) {}
    ~TrustState() {
        if (verified_) {
            data_.dwStateAction = WTD_STATEACTION_CLOSE;
            static_cast<void>(trust_call_(NO_WINDOW, &action_, &data_));
        }
    }
    TrustState(const TrustState&) = delete;
    TrustState& operator=(const TrustState&) = delete;

    LONG verify() {
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        // Before the call: a state it opened is closed even when the call does not come back.
        verified_ = true;
        return trust_call_(NO_WINDOW, &action_, &data_);
    }
    HANDLE handle() const { return data_.hWVTStateData; }

  private:
    // No window: the check never asks the user.
    inline static const HWND NO_WINDOW = static_cast<HWND>(INVALID_HANDLE_VALUE);
    const TrustCall& trust_call_;
    WINTRUST_DATA& data_;
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    bool verified_ = false;
};

// The installer in its own folder. Written through a handle nobody may share; once finished, held through a
// read-only handle that lets others read (the loader must) but not write, replace or delete it.
class WindowsInstallerFile final : public InstallerFile {
  public:
    WindowsInstallerFile(Publisher publisher, TrustCall trust_call, std::filesystem::path folder,
                         std::filesystem::path path, FileHandle writer)
        : publisher_(std::move(publisher)),
          trust_call_(std::move(trust_call)),
          folder_(std::move(folder)),
          path_(std::move(path)),
          handle_(std::move(writer)) {}

    ~WindowsInstallerFile() override {
        handle_.reset();  // before the file can be deleted
        if (!started_) {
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

    Verdict verify_signature() override {
        try {
            const std::optional<std::string> refusal = signature_refusal();
            return refusal ? Verdict::refused(*refusal) : Verdict::accepted();
        } catch (const std::exception& failure) {
            return Verdict::refused(std::string("The signature could not be verified: ") + failure.what());
        } catch (...) {
            return Verdict::refused("The signature could not be verified.");
        }
    }

    Verdict launch() override {
        std::wstring command_line = L"\"" + path_.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION created{};
        if (!CreateProcessW(path_.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder_.c_str(), &startup, &created)) {
            return Verdict::refused(system_text(GetLastError()));
        }
        // The installer runs on by itself: nothing here waits for it or needs its handles.
        const KernelHandle thread(created.hThread);
        const KernelHandle process(created.hProcess);
        started_ = true;
        return Verdict::accepted();
    }

  private:
    // Why the file may not start; nothing when it may.
    std::optional<std::string> signature_refusal() {
        const std::wstring path = path_.wstring();
        WINTRUST_FILE_INFO file_info{};
        file_info.cbStruct = sizeof(file_info);
        file_info.pcwszFilePath = path.c_str();
        // The held handle: what is verified is what starts.
        file_info.hFile = handle_.get();
        WINTRUST_DATA data{};
        data.cbStruct = sizeof(data);
        data.dwUIChoice = WTD_UI_NONE;
        // Every certificate but the root is checked for revocation: a root is trusted as such, and an offline
        // root publishes no list whose absence could fail a sound installer.
        data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
        data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file_info;

        TrustState state(trust_call_, data);
        LONG result = state.verify();
        if (result == ERROR_SUCCESS || is_revocation_offline(result)) {
            const CERT_CHAIN_CONTEXT* chain = signer_chain(state.handle());
            result = chain_result(chain);
            if (result == ERROR_SUCCESS) {
                return publisher_mismatch(leaf_certificate(chain), publisher_);
            }
        }
        return trust_text(result);
    }

    // Copies: a file may outlive the launcher that made it.
    Publisher publisher_;
    TrustCall trust_call_;
    std::filesystem::path folder_;
    std::filesystem::path path_;
    FileHandle handle_;
    bool started_ = false;
};

}  // namespace

std::vector<std::string> parse_pins(std::string_view list) {
    std::vector<std::string> pins;
    std::string current;
    const auto finish = [&] {
        if (!current.empty()) pins.push_back(std::exchange(current, {}));
    };
    for (const char c : list) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            finish();
        } else if (c != ':') {
            current += static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
        }
    }
    finish();
    return pins;
}

WindowsInstallerLauncher::WindowsInstallerLauncher(Publisher publisher, TrustCall trust_call)
    : publisher_(std::move(publisher)), trust_call_(std::move(trust_call)) {}

std::unique_ptr<InstallerFile> WindowsInstallerLauncher::create_file(const std::string& name) {
    std::array<wchar_t, MAX_PATH + 1> temporary{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(temporary.size()), temporary.data());
    if (length == 0 || length > temporary.size()) {
        throw std::runtime_error("Could not find the temporary folder: " + system_text(GetLastError()));
    }
    const std::filesystem::path base(std::wstring(temporary.data(), length));
    PrivateFolderSecurity security;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path folder = base / (L"tarvik-update-" + random_hex(16));
        // Made with its own security at once: there is no moment in which the temporary folder's entries
        // apply to it.
        if (!CreateDirectoryW(folder.c_str(), security.attributes())) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            throw std::runtime_error("Could not create a folder in " + utf16_to_utf8(base.wstring()) + ": " +
                                     system_text(GetLastError()));
        }
        const std::filesystem::path path = folder / utf8_to_utf16(name);
        FileHandle writer(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!writer) {
            const DWORD error = GetLastError();
            RemoveDirectoryW(folder.c_str());
            throw std::runtime_error("Could not create " + utf16_to_utf8(path.wstring()) + ": " +
                                     system_text(error));
        }
        return std::make_unique<WindowsInstallerFile>(publisher_, trust_call_, folder, path,
                                                      std::move(writer));
    }
    throw std::runtime_error("Could not create a folder of its own for the download in " +
                             utf16_to_utf8(base.wstring()) + ".");
}

LONG WindowsInstallerLauncher::system_trust_call(HWND window, GUID* action, WINTRUST_DATA* data) {
    return WinVerifyTrust(window, action, data);
}

}  // namespace tarvik::platform
