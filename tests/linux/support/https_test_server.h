#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tarvik::testing {

// Throw-away certificates (tests/support/make_test_ca.sh) in a fresh temporary directory, removed with it.
class TestCertificates {
  public:
    TestCertificates();  // throws std::runtime_error when they cannot be made
    ~TestCertificates();

    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path ca() const { return dir_ / "ca.crt"; }

  private:
    std::filesystem::path dir_;
};

// tests/support/https_test_server.py on loopback, answering from a routes file in `work_dir`, with the
// certificate `name`.crt of `certificates` (or over plain HTTP, to show that nothing is asked there); ended
// by its PID when destroyed.
class HttpsTestServer {
  public:
    enum class Transport { Https, PlainHttp };
    HttpsTestServer(const TestCertificates& certificates, const std::string& name,
                    const std::filesystem::path& work_dir, Transport transport = Transport::Https);
    ~HttpsTestServer();

    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Replaces the routes; the server reads them anew for every request.
    void set_routes(const std::string& json) const;
    // "https://localhost:PORT" (or "http://...")
    std::string origin() const;
    const std::filesystem::path& log() const { return log_; }

  private:
    std::filesystem::path routes_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
    Transport transport_;
};

}  // namespace tarvik::testing
