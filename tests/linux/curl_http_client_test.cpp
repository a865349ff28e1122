#include "platform/linux/update/http_client_curl.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/https_server_test.h"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using testing::HttpsTestServer;

constexpr HttpTimeouts TIMEOUT{std::chrono::seconds(2), std::chrono::seconds(30)};
constexpr std::size_t PIECE = 65536;

class CurlHttpClientTest : public testing::HttpsServerTest {
  protected:
    CurlHttpClient trusting_client() const { return CurlHttpClient(certificates_->ca().string()); }

    // Collects the body until read() returns 0, which marks its end. A count above `piece` would
    // mean the buffer was overrun. `sizes` may be null when the caller does not care how the body
    // was split.
    static std::string read_all(HttpResponse& response, std::size_t piece, std::vector<std::size_t>* sizes) {
        std::string body;
        std::vector<char> buffer(piece);
        while (const std::size_t count = response.read(buffer.data(), buffer.size())) {
            EXPECT_LE(count, piece);
            if (sizes != nullptr) {
                sizes->push_back(count);
            }
            body.append(buffer.data(), count);
        }
        return body;
    }
};

TEST_F(CurlHttpClientTest, StreamsTheBodyInPiecesNoLargerThanAsked) {
    std::string payload(200 * 1024 + 123, '\0');
    // The fixed seed gives the same bytes on each run.
    std::mt19937 random(7);
    for (char& byte : payload) {
        byte = static_cast<char>(random());
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a request can ask for it.
    std::ofstream(work_ / "installer.bin", std::ios::binary) << payload;
    server_->set_routes(
        nlohmann::json{{"/setup.bin", {{"body_file", (work_ / "installer.bin").string()}, {"chunk", 4096}}}}
            .dump());

    auto client = trusting_client();
    const auto response = client.get(server_->origin() + "/setup.bin", "Tarvik", TIMEOUT);
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->reason(), "OK");
    // The odd capitals check that header names are matched without regard to case.
    EXPECT_EQ(response->header("content-LENGTH"), std::to_string(payload.size()));
    EXPECT_EQ(response->header("X-Absent"), std::nullopt);

    // A small read first: what is left of a network piece waits for the next read.
    char first[10];
    ASSERT_EQ(response->read(first, sizeof first), sizeof first);
    std::vector<std::size_t> sizes;
    const std::string rest = read_all(*response, PIECE, &sizes);
    EXPECT_EQ(std::string(first, sizeof first) + rest, payload);
    // The payload is 204923 bytes, and 204913 remain after the first 10. Three pieces of 65536
    // hold just 196608, so at least four reads are needed.
    EXPECT_GE(sizes.size(), 4U);
    EXPECT_EQ(response->read(first, sizeof first), 0U);  // stays at the end
}

TEST_F(CurlHttpClientTest, GivesErrorStatusesWithTheirReasonAndBody) {
    // "Try Later" is not the standard phrase for 503, so it can only come from the status line the
    // server sent. /missing has no route and gets the server's own 404.
    server_->set_routes(R"({"/busy": {"status": 503, "reason": "Try Later", "body": "later"}})");
    auto client = trusting_client();
    struct Case {
        std::string path;
        int status;
        std::string reason;
        std::string body;
    };
    for (const Case& expected :
         {Case{"/missing", 404, "Not Found", "not found"}, Case{"/busy", 503, "Try Later", "later"}}) {
        const auto response = client.get(server_->origin() + expected.path, "Tarvik", TIMEOUT);
        EXPECT_EQ(response->status(), expected.status);
        EXPECT_EQ(response->reason(), expected.reason);
        EXPECT_EQ(read_all(*response, PIECE, nullptr), expected.body);
    }
}

TEST_F(CurlHttpClientTest, FollowsRedirectsAndReportsTheFinalAnswer) {
    // Both /moved and /here send X-Step, so a header kept from an intermediate answer would show
    // up as "moved" instead of "final".
    server_->set_routes(R"({
        "/old": {"status": 301, "headers": {"Location": "/moved"}},
        "/moved": {"status": 302, "headers": {"Location": "/here", "X-Step": "moved"}},
        "/here": {"status": 200, "headers": {"X-Step": "final"}, "body": "arrived"}})");
    auto client = trusting_client();
    const auto response = client.get(server_->origin() + "/old", "Tarvik", TIMEOUT);
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->header("x-step"), "final");
    EXPECT_EQ(read_all(*response, PIECE, nullptr), "arrived");
}

TEST_F(CurlHttpClientTest, SendsTheUserAgentAndNoOtherHeaderOfItsOwn) {
    server_->set_routes(R"({"/api/update/check": {"body": "{}"}})");
    auto client = trusting_client();
    read_all(*client.get(server_->origin() + "/api/update/check?platform=linux&current_version=1.2%20beta",
                         "Tarvik", TIMEOUT),
             PIECE, nullptr);
    // The server is new for this case, so the first log line is this request.
    std::ifstream log(server_->log());
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    const auto request = nlohmann::json::parse(line);
    EXPECT_EQ(request["query"], "platform=linux&current_version=1.2%20beta");
    // Host belongs to HTTP/1.1 itself.
    EXPECT_EQ(request["headers"], (nlohmann::json{{"Host", "localhost:" + server_->origin().substr(18)},
                                                  {"User-Agent", "Tarvik"}}));
}

TEST_F(CurlHttpClientTest, AStalledServerTimesOut) {
    server_->set_routes(R"({"/slow": {"stall_s": 30, "body": "late"}})");
    auto client = trusting_client();
    const auto start = std::chrono::steady_clock::now();
    try {
        client.get(server_->origin() + "/slow", "Tarvik", TIMEOUT);
        ADD_FAILURE() << "no time-out";
    } catch (const HttpError& error) {
        EXPECT_NE(std::string(error.what()).find("Timeout"), std::string::npos) << error.what();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the client really waited, and the upper one, far below the 30 s
    // stall, that it gave up by itself.
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST_F(CurlHttpClientTest, RefusesServersItCannotTrustAndUnusableAddresses) {
    const HttpsTestServer other_host(*certificates_, "otherhost", work_);
    struct Case {
        std::string name;
        std::string url;
        bool with_test_ca;
        std::string says;
    };
    const std::vector<Case> cases{
        {"certificate for another host", other_host.origin() + "/", true, "certificate"},
        {"CA not trusted", server_->origin() + "/", false, "certificate"},
        {"not a URL", "no scheme at all", true, "URL"},
        {"scheme other than https", "file:///etc/hostname", true, "rotocol"},
        {"plain http", "http://localhost:1/", true, "rotocol"},
        {"nothing listening", "https://127.0.0.1:1/", true, "connect"},
    };
    for (const Case& refused : cases) {
        CurlHttpClient client(refused.with_test_ca ? certificates_->ca().string() : std::string());
        try {
            client.get(refused.url, "Tarvik", TIMEOUT);
            ADD_FAILURE() << refused.name << ": accepted";
        } catch (const HttpError& error) {
            EXPECT_NE(std::string(error.what()).find(refused.says), std::string::npos)
                << refused.name << ": " << error.what();
        }
    }
}

TEST_F(CurlHttpClientTest, ARedirectToPlainHttpIsNotFollowed) {
    const HttpsTestServer plain(*certificates_, "plain", work_, HttpsTestServer::Transport::PlainHttp);
    plain.set_routes(R"({"/body": {"body": "over plain http"}})");
    server_->set_routes(
        nlohmann::json{{"/to-http", {{"status", 302}, {"headers", {{"Location", plain.origin() + "/body"}}}}}}
            .dump());
    auto client = trusting_client();
    try {
        read_all(*client.get(server_->origin() + "/to-http", "Tarvik", TIMEOUT), PIECE, nullptr);
        ADD_FAILURE() << "followed";
    } catch (const HttpError& error) {
        EXPECT_NE(std::string(error.what()).find("rotocol"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::exists(plain.log()) && fs::file_size(plain.log()) > 0) << "the plain server was asked";
}

// A server that sends a little now and then never lets a wait run out; the whole exchange's limit ends it.
TEST_F(CurlHttpClientTest, ATrickleIsEndedByTheWholeExchangesLimit) {
    server_->set_routes(R"({"/drip": {"body": "abcdefghijklmnopqrstuvwxyz", "chunk": 1, "drip_s": 0.3}})");
    auto client = trusting_client();
    const auto start = std::chrono::steady_clock::now();
    try {
        read_all(*client.get(server_->origin() + "/drip", "Tarvik",
                             HttpTimeouts{std::chrono::seconds(2), std::chrono::seconds(2)}),
                 PIECE, nullptr);
        ADD_FAILURE() << "no time-out";
    } catch (const HttpError& error) {
        EXPECT_NE(std::string(error.what()).find("Timeout"), std::string::npos) << error.what();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(6)) << "the 26 bytes alone would take 7.5 s";
}

}  // namespace
}  // namespace tarvik::platform
