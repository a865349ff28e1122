#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tarvik::platform::testing {

// The folder update_test_files.sh filled for this run, as a Windows path (Wine's Z: is the host's root).
inline std::filesystem::path update_test_files() {
    const char* dir = std::getenv("TARVIK_UPDATE_TEST_DIR");
    if (dir == nullptr) {
        throw std::runtime_error("TARVIK_UPDATE_TEST_DIR is not set; the ctest fixture makes the files");
    }
    const std::string text = dir;
    return std::filesystem::path(text.starts_with('/') ? "Z:" + text : text);
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Puts a CA certificate (PEM) into the machine's Root store, as an administrator would; the Wine prefix is
// the test's own.
inline void trust_ca(const std::filesystem::path& certificate) {
    const std::string pem = read_file(certificate);
    DWORD size = 0;
    CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr);
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                              &size, nullptr, nullptr)) {
        throw std::runtime_error("cannot read the test CA");
    }
    const HCERTSTORE root =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    const BOOL added =
        root != nullptr &&
        CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (root != nullptr) {
        CertCloseStore(root, 0);
    }
    if (!added) {
        throw std::runtime_error("cannot add the test CA to the Root store");
    }
}

inline void trust_test_ca() {
    trust_ca(update_test_files() / "ca.crt");
}

}  // namespace tarvik::platform::testing
