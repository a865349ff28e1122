#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tarvik::platform {

// The control loop's one wait on Linux: one poll() over the descriptors of every part that registered (the
// keys' X connection and the wake-up's eventfd, the sound server's connection), after which each part
// handles its own. The parts know the wait, not each other. Used on the loop's thread only.
class LoopWait {
  public:
    using Clock = std::chrono::steady_clock;

    // A part whose descriptors the wait polls.
    class Registrant {
      public:
        virtual ~Registrant() = default;
        // Before every poll: handles what came without one (events a connection buffered already) and says,
        // once, whether something worth a cycle happened since the last call. True ends the wait.
        [[nodiscard]] virtual bool take_wake() = 0;
        // The descriptors to poll, appended to `fds` with their events.
        virtual void add_descriptors(std::vector<pollfd>& fds) = 0;
        // After the poll: the descriptors this part added, with what the poll found.
        virtual void handle_ready(std::span<const pollfd> fds) = 0;
    };

    // The wait's one poll as a main loop of someone else's making calls it (libpulse's insists on calling its
    // own poll function): `own` are that loop's descriptors, polled together with every registrant's.
    class Poll {
      public:
        // Like poll(2) on `own`: the count of them found ready, or -1 with errno.
        virtual int poll(std::span<pollfd> own, int timeout_ms) = 0;

      protected:
        ~Poll() = default;
    };

    // A part with a main loop that makes the poll itself: one round of that loop prepares, polls once through
    // `poll` and dispatches what came.
    class MainLoop {
      public:
        virtual ~MainLoop() = default;
        // As Registrant::take_wake.
        [[nodiscard]] virtual bool take_wake() = 0;
        // One round waiting at most until `deadline` (none: no limit) or its own timers.
        virtual void run_round(std::optional<Clock::time_point> deadline, Poll& poll) = 0;
    };

    LoopWait() = default;
    LoopWait(const LoopWait&) = delete;
    LoopWait& operator=(const LoopWait&) = delete;

    // A registrant stays registered until remove(); it must be removed before it is destroyed.
    void add(Registrant& registrant);
    void remove(Registrant& registrant);
    // At most one: two main loops that each make their own poll cannot share one.
    void set_main_loop(MainLoop* main_loop);

    // Blocks until a registrant or the main loop has something worth a cycle, or `deadline` passed (none: no
    // limit). Returns at once when something came since the previous wait.
    void wait_until(std::optional<Clock::time_point> deadline);

  private:
    class PollWithRegistrants;

    bool take_wakes();
    // One poll, through the main loop when there is one, then each registrant's handling.
    void poll_once(std::optional<Clock::time_point> deadline);

    std::vector<Registrant*> registrants_;
    MainLoop* main_loop_ = nullptr;
    // The registrants' descriptors of the current poll, and where each registrant's begin.
    std::vector<pollfd> fds_;
    std::vector<std::size_t> starts_;
    std::vector<pollfd> with_main_loop_;
};

}  // namespace tarvik::platform
