#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_client.h"

namespace tarvik::fake {

// One scripted answer: a failure at the request, or a status with headers and a body that arrives in the
// given pieces (a read returns at most the rest of the current piece), optionally failing after them.
struct ScriptedAnswer {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers{};
    std::vector<std::string> body_pieces{};
    // Thrown by get() itself, so the caller receives no response and the other fields go unused.
    std::optional<std::string> request_failure{};
    std::optional<std::string> body_failure{};  // thrown once the pieces are read
};

struct RecordedRequest {
    std::string url;
    std::string user_agent;
    platform::HttpTimeouts timeouts;
};

// The server side of every FakeHttpClient made from it: answers in the order scripted, requests recorded.
class FakeHttpServer {
  public:
    void script(ScriptedAnswer answer) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(answer));
    }

    std::mutex mutex;
    std::deque<ScriptedAnswer> answers;
    std::vector<RecordedRequest> requests;
    std::vector<std::size_t> read_sizes;  // the size of every read asked for
};

class FakeHttpResponse final : public platform::HttpResponse {
  public:
    FakeHttpResponse(FakeHttpServer& server, ScriptedAnswer answer)
        : server_(server), answer_(std::move(answer)) {}

    int status() const override { return answer_.status; }
    std::string reason() const override { return answer_.reason; }
    std::optional<std::string> header(std::string_view name) const override {
        // Lengths must match too, as the four-iterator std::equal returns false otherwise. The
        // characters are taken as unsigned because std::tolower is undefined for negative values.
        const auto same = [](std::string_view a, std::string_view b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
                return std::tolower(x) == std::tolower(y);
            });
        };
        // With a repeated header the first one scripted wins.
        for (const auto& [key, value] : answer_.headers) {
            if (same(key, name)) {
                return value;
            }
        }
        return std::nullopt;
    }
    std::size_t read(char* buffer, std::size_t size) override {
        {
            std::lock_guard lock(server_.mutex);
            // Records the size asked for, not the size delivered, and includes the read that finds
            // the end or fails.
            server_.read_sizes.push_back(size);
        }
        // Steps over used-up and empty pieces, so that 0 is returned for a non-zero size only at
        // the end of the body. Pieces "abc", "" and "de" read with size 2 give 2, 1, 2 and then 0
        // bytes.
        while (piece_ < answer_.body_pieces.size() && offset_ == answer_.body_pieces[piece_].size()) {
            ++piece_;
            offset_ = 0;
        }
        if (piece_ == answer_.body_pieces.size()) {
            // The position stays at the end, so every further read throws again.
            if (answer_.body_failure) {
                throw platform::HttpError(*answer_.body_failure);
            }
            return 0;
        }
        const std::string& current = answer_.body_pieces[piece_];
        const std::size_t count = std::min(size, current.size() - offset_);
        std::memcpy(buffer, current.data() + offset_, count);
        offset_ += count;
        return count;
    }

  private:
    FakeHttpServer& server_;
    ScriptedAnswer answer_;
    std::size_t piece_ = 0;
    std::size_t offset_ = 0;
};

class FakeHttpClient final : public platform::HttpClient {
  public:
    explicit FakeHttpClient(FakeHttpServer& server) : server_(server) {}

    std::unique_ptr<platform::HttpResponse> get(const std::string& url, std::string_view user_agent,
                                                platform::HttpTimeouts timeouts) override {
        ScriptedAnswer answer;
        {
            std::lock_guard lock(server_.mutex);
            server_.requests.push_back({url, std::string(user_agent), timeouts});
            if (server_.answers.empty()) {
                throw std::logic_error("no answer scripted for " + url);
            }
            answer = std::move(server_.answers.front());
            server_.answers.pop_front();
        }
        if (answer.request_failure) {
            throw platform::HttpError(*answer.request_failure);
        }
        return std::make_unique<FakeHttpResponse>(server_, std::move(answer));
    }

  private:
    FakeHttpServer& server_;
};

}  // namespace tarvik::fake
