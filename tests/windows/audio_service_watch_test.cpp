#include <gtest/gtest.h>

#include <windows.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/windows/audio/audio_service_watch.h"

namespace tarvik::platform {
namespace {

// The service manager as the watch sees it: what it asked for, and the answers it is given. A test delivers
// a notice by calling the watch's callback, as the manager's APC would on the watch's thread.
struct ManagerLog {
    int opens = 0;
    int closes = 0;
    bool is_open = false;
    int opens_granted = 100;            // later opens are refused
    std::deque<DWORD> request_answers;  // ERROR_SUCCESS once these are used up
    std::vector<DWORD> requested_masks;
    SERVICE_NOTIFYW* pending = nullptr;  // the notice asked for last, until delivered
};

class FakeNotices final : public ServiceStatusNotices {
  public:
    explicit FakeNotices(ManagerLog& log) : log_(log) {}

    bool open() override {
        ++log_.opens;
        log_.is_open = log_.opens <= log_.opens_granted;
        return log_.is_open;
    }
    void close() noexcept override {
        ++log_.closes;
        log_.is_open = false;
    }
    DWORD request(DWORD mask, SERVICE_NOTIFYW& notify) override {
        log_.requested_masks.push_back(mask);
        DWORD answer = ERROR_SUCCESS;
        if (!log_.request_answers.empty()) {
            answer = log_.request_answers.front();
            log_.request_answers.pop_front();
        }
        log_.pending = answer == ERROR_SUCCESS ? &notify : nullptr;
        return answer;
    }

  private:
    ManagerLog& log_;
};

class AudioServiceWatchTest : public ::testing::Test {
  protected:
    AudioServiceWatch& watch() {
        if (!watch_) {
            watch_ =
                std::make_unique<AudioServiceWatch>([this] { ++wakes; }, std::make_unique<FakeNotices>(log));
        }
        return *watch_;
    }

    // Plays the manager's notice for the request outstanding; false when none is.
    bool deliver(DWORD status, DWORD service_state = SERVICE_RUNNING) {
        SERVICE_NOTIFYW* notify = std::exchange(log.pending, nullptr);
        if (notify == nullptr) {
            return false;
        }
        notify->dwNotificationStatus = status;
        notify->ServiceStatus.dwCurrentState = service_state;
        notify->pfnNotifyCallback(notify);
        return true;
    }

    ManagerLog log;
    int wakes = 0;

  private:
    std::unique_ptr<AudioServiceWatch> watch_;
};

TEST_F(AudioServiceWatchTest, StopThenStartIsOneRestart) {
    ASSERT_TRUE(watch().active());
    ASSERT_TRUE(deliver(ERROR_SUCCESS, SERVICE_STOPPED));
    EXPECT_FALSE(watch().take_restart());
    ASSERT_TRUE(deliver(ERROR_SUCCESS, SERVICE_RUNNING));
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(watch().take_restart());
    EXPECT_FALSE(watch().take_restart()) << "reported once";
    EXPECT_EQ(log.requested_masks,
              (std::vector<DWORD>{SERVICE_NOTIFY_STOPPED, SERVICE_NOTIFY_RUNNING, SERVICE_NOTIFY_STOPPED}));
}

// Fallen behind the manager's notices, a stop and a start may have gone by unseen: the watch says so, which
// sets every endpoint anew, and goes on watching on a new handle.
TEST_F(AudioServiceWatchTest, LaggingNoticeOpensTheServiceAnewAndGoesOnWatching) {
    (void)watch();
    ASSERT_TRUE(deliver(SERVICE_NOTIFY_CLIENT_LAGGING));
    EXPECT_EQ(wakes, 1) << "the loop is woken to ask again";
    EXPECT_TRUE(watch().take_restart());
    EXPECT_EQ(log.closes, 1);
    EXPECT_EQ(log.opens, 2);
    EXPECT_TRUE(watch().active());

    ASSERT_TRUE(deliver(ERROR_SUCCESS, SERVICE_STOPPED)) << "asked again on the new handle";
    EXPECT_FALSE(watch().take_restart());
    ASSERT_TRUE(deliver(ERROR_SUCCESS, SERVICE_RUNNING));
    EXPECT_TRUE(watch().take_restart());
}

struct RequestCase {
    const char* name;
    std::deque<DWORD> answers;
    bool refuses_reopen;
    int opens;
    bool armed;                // at once
    bool armed_at_next_cycle;  // after the loop's next take_restart
};

// A request answered with "lagging" is made again at once on a new handle; lagging once more, it waits for
// the loop's next cycle rather than spinning. Only a service that cannot be opened or asked ends the watch.
TEST_F(AudioServiceWatchTest, RequestThatLagsIsMadeAgainOnANewHandle) {
    const RequestCase cases[] = {
        {"lags once", {SERVICE_NOTIFY_CLIENT_LAGGING}, false, 2, true, true},
        {"lags twice", {SERVICE_NOTIFY_CLIENT_LAGGING, SERVICE_NOTIFY_CLIENT_LAGGING}, false, 2, false, true},
        {"lags, then the service cannot be opened", {SERVICE_NOTIFY_CLIENT_LAGGING}, true, 2, false, false},
        {"marked for deletion", {ERROR_SERVICE_MARKED_FOR_DELETE}, false, 1, false, false},
    };
    for (const RequestCase& request : cases) {
        ManagerLog case_log;
        case_log.request_answers = request.answers;
        case_log.opens_granted = request.refuses_reopen ? 1 : 100;
        {
            AudioServiceWatch watch([] {}, std::make_unique<FakeNotices>(case_log));
            EXPECT_EQ(case_log.opens, request.opens) << request.name;
            EXPECT_EQ(case_log.pending != nullptr, request.armed) << request.name;
            EXPECT_FALSE(watch.take_restart()) << request.name;
            EXPECT_EQ(case_log.pending != nullptr, request.armed_at_next_cycle) << request.name;
            EXPECT_EQ(watch.active(), request.armed_at_next_cycle) << request.name;
        }
        EXPECT_FALSE(case_log.is_open) << request.name << ": closed at the end";
    }
}

TEST_F(AudioServiceWatchTest, ServiceMarkedForDeletionEndsTheWatch) {
    (void)watch();
    ASSERT_TRUE(deliver(ERROR_SERVICE_MARKED_FOR_DELETE));
    EXPECT_FALSE(watch().take_restart());
    EXPECT_FALSE(watch().active());
    EXPECT_EQ(log.requested_masks.size(), 1u) << "never asked again";
    EXPECT_EQ(log.closes, 1);
}

// Wine has the service manager but may have no audio service: either way the watch starts and ends quietly.
TEST(AudioServiceWatchSystemTest, SystemServiceManagerIsWatchedOrLeftAlone) {
    int wakes = 0;
    AudioServiceWatch watch([&] { ++wakes; });
    SleepEx(0, TRUE);
    EXPECT_FALSE(watch.take_restart());
}

}  // namespace
}  // namespace tarvik::platform
