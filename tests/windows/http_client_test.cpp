#include <windows.h>
// After windows.h:
#include <winhttp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/windows/update/http_client_winhttp.h"
#include "update_test_files.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::update_test_files;

std::string origin(const char* port_file) {
    return "https://localhost:" + read_file(update_test_files() / port_file);
}

std::string read_all(HttpResponse& response, std::size_t piece) {
    std::string body;
    std::string buffer(piece, '\0');
    // A count of 0 is taken as the end of the body, so a short read in the middle does not stop
    // the loop.
    while (const std::size_t count = response.read(buffer.data(), buffer.size())) {
        EXPECT_LE(count, piece);
        body.append(buffer.data(), count);
    }
    return body;
}

class HttpClientTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::trust_test_ca(); }

    std::unique_ptr<HttpResponse> get(const std::string& url, std::chrono::seconds timeout = 10s,
                                      std::chrono::seconds whole = 60s) {
        return client.get(url, "Tarvik", HttpTimeouts{timeout, whole});
    }

    WinHttpClient client;
};

TEST_F(HttpClientTest, StreamsTheBodyInPiecesNoLargerThanAsked) {
    const auto response = get(origin("port") + "/body");
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->reason(), "OK");
    EXPECT_EQ(response->header("content-length"), "200000");
    EXPECT_EQ(response->header("X-Not-Sent"), std::nullopt);
    EXPECT_EQ(read_all(*response, 1000), read_file(update_test_files() / "body.bin"));
}

TEST_F(HttpClientTest, FollowsRedirects) {
    const auto response = get(origin("port") + "/moved");
    EXPECT_EQ(response->status(), 200);
    // With 200000 bytes and a buffer of 65536 the body takes at least four reads.
    EXPECT_EQ(read_all(*response, 65536).size(), 200000u);
}

TEST_F(HttpClientTest, AnErrorStatusIsAnAnswerWithItsReason) {
    const auto response = get(origin("port") + "/missing");
    EXPECT_EQ(response->status(), 404);
    EXPECT_EQ(response->reason(), "Not Found");
}

TEST_F(HttpClientTest, AStalledServerTimesOutAfterTheWaitForData) {
    const auto started = std::chrono::steady_clock::now();
    try {
        get(origin("port") + "/stall", 1s);
        FAIL() << "a stalled answer was accepted";
    } catch (const HttpError& error) {
        EXPECT_STREQ(error.what(), "The connection timed out.");
    }
    // The limit asked for is 1 s. The bound of 6 s leaves room for a slow machine yet stays below
    // the fixture's default of 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s) << "the time-out did not bound the wait";
}

TEST_F(HttpClientTest, RefusesACertificateForAnotherHostAndUnusableUrls) {
    for (const std::string& url :
         {origin("otherhost-port") + "/body", std::string("not a url"), std::string("ftp://localhost/body"),
          "http://localhost:" + read_file(update_test_files() / "port") + "/body"}) {
        EXPECT_THROW(get(url), HttpError) << url;
    }
}

// Wine reports no secure-failure flags and fails every handshake checked for revocation against a CA without
// a revocation server, so the tests above go through the second, unchecked request; which failures lead
// there is shown here with the flags Windows reports.
TEST(RevocationFailure, OnlyAnUnknownRevocationIsAskedAgainAndARevokedCertificateNever) {
    struct Case {
        DWORD error;
        DWORD flags;
        RevocationFailure expected;
    };
    const Case cases[] = {
        {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED,
         RevocationFailure::AskUnchecked},
        {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, 0, RevocationFailure::AskUnchecked},
        {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, RevocationFailure::Revoked},
        {ERROR_WINHTTP_SECURE_FAILURE,
         WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED | WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED,
         RevocationFailure::Revoked},
        {ERROR_WINHTTP_SECURE_FAILURE,
         WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA,
         RevocationFailure::Fail},
        {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, RevocationFailure::Fail},
        {ERROR_WINHTTP_CANNOT_CONNECT, 0, RevocationFailure::Fail},
        {ERROR_WINHTTP_TIMEOUT, 0, RevocationFailure::Fail},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(after_checked_handshake_failed(c.error, c.flags), c.expected) << c.error << " " << c.flags;
    }
}

// Nothing listens on the redirect's plain-HTTP port: following it would fail to connect; WinHTTP refuses the
// redirect itself instead.
TEST_F(HttpClientTest, ARedirectToPlainHttpIsNotFollowed) {
    try {
        const auto response = get(origin("port") + "/to-http");
        EXPECT_EQ(response->status(), 302) << "when not refused, the redirect is the answer";
    } catch (const HttpError& error) {
        EXPECT_STREQ(error.what(), "A redirect could not be followed.");
    }
}

TEST_F(HttpClientTest, ATrickleIsEndedByTheWholeExchangesLimit) {
    const auto started = std::chrono::steady_clock::now();
    try {
        const auto response = get(origin("port") + "/drip", 2s, 2s);
        read_all(*response, 65536);
        FAIL() << "a trickle was read to its end";
    } catch (const HttpError&) {
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 1500ms);
    EXPECT_LT(waited, 6s) << "the 40 bytes alone would take 12 s";
}

}  // namespace
}  // namespace tarvik::platform
