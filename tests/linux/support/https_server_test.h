#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/https_test_server.h"

namespace tarvik::testing {

// A suite's fixture: the test certificates made once for the suite, and for each test a fresh work folder
// (removed after it) with an HTTPS server for localhost answering from it.
class HttpsServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { certificates_ = new TestCertificates; }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-https-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
        server_ = std::make_unique<HttpsTestServer>(*certificates_, "localhost", work_);
    }

    void TearDown() override {
        server_.reset();
        std::filesystem::remove_all(work_);
    }

    static inline TestCertificates* certificates_ = nullptr;
    std::filesystem::path work_;
    std::unique_ptr<HttpsTestServer> server_;
};

}  // namespace tarvik::testing
