// Trusts a test CA in the Wine prefix of the end-to-end tests: trust_test_ca.exe CA.crt (a Windows path or
// a host path, which Wine reaches through Z:).
#include <cstdio>
#include <exception>
#include <string>

#include "update_test_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trust_test_ca CA.crt\n");
        return 2;
    }
    try {
        const std::string path = argv[1];
        tarvik::platform::testing::trust_ca(path.starts_with('/') ? "Z:" + path : path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trust_test_ca: %s\n", error.what());
        return 1;
    }
    return 0;
}
