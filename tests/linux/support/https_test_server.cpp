#include "support/https_test_server.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/command.h"

extern char** environ;

namespace tarvik::testing {
namespace fs = std::filesystem;

namespace {

fs::path support_script(const char* name) {
    return fs::path(TARVIK_TEST_SUPPORT_DIR) / name;
}

bool running(pid_t pid) {
    // A zombie still answers kill(pid, 0); waitpid tells whether our child has ended.
    int status = 0;
    // Zero means still running. The call that finds the child ended also reaps it, and later calls
    // give -1, which counts as ended too.
    return waitpid(pid, &status, WNOHANG) == 0;
}

void end_process(pid_t pid) {
    ::kill(pid, SIGTERM);
    // Waits up to 2 seconds (100 times 20 ms) for a orderly end before SIGKILL.
    for (int i = 0; i < 100 && running(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (running(pid)) {
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

}  // namespace

TestCertificates::TestCertificates() {
    // mkdtemp writes the real name over the X characters, so the string is the directory's path
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "tarvik-certs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no temporary directory");
    }
    dir_ = pattern;
    const CommandResult made = run_command({support_script("make_test_ca.sh").string(), dir_.string()});
    if (made.exit_code != 0) {
        throw std::runtime_error("make_test_ca.sh failed: " + made.output);
    }
}

TestCertificates::~TestCertificates() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

HttpsTestServer::HttpsTestServer(const TestCertificates& certificates, const std::string& name,
                                 const fs::path& work_dir, Transport transport)
    : routes_(work_dir / (name + "-routes.json")),
      log_(work_dir / (name + "-requests.log")),
      transport_(transport) {
    set_routes("{}");
    const fs::path port_file = work_dir / (name + ".port");
    fs::remove(port_file);
    std::vector<std::string> argv{"python3",     support_script("https_test_server.py").string(),
                                  "--cert",      (certificates.dir() / (name + ".crt")).string(),
                                  "--key",       (certificates.dir() / (name + ".key")).string(),
                                  "--routes",    routes_.string(),
                                  "--port-file", port_file.string(),
                                  "--log",       log_.string()};
    if (transport == Transport::PlainHttp) {
        argv.erase(argv.begin() + 2, argv.begin() + 6);
        argv.insert(argv.begin() + 2, "--plain");
    }
    std::vector<char*> args;
    for (auto& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, args.data(), environ) != 0) {
        throw std::runtime_error("python3 could not be started");
    }
    for (int i = 0; i < 500 && !fs::exists(port_file) && running(pid_); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream(port_file) >> port_;
    if (port_ == 0) {
        end_process(pid_);
        throw std::runtime_error("the HTTPS test server did not start");
    }
}

HttpsTestServer::~HttpsTestServer() {
    end_process(pid_);
}

void HttpsTestServer::set_routes(const std::string& json) const {
    const fs::path temporary = routes_.string() + ".tmp";
    // The unnamed stream closes at the end of this statement, so the text is written out before
    // the rename puts it in place in one step. A request served meanwhile reads the old routes or
    // the new ones, not half a file.
    std::ofstream(temporary) << json;
    fs::rename(temporary, routes_);
}

std::string HttpsTestServer::origin() const {
    return (transport_ == Transport::Https ? "https://localhost:" : "http://localhost:") +
           std::to_string(port_);
}

}  // namespace tarvik::testing
