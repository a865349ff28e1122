#include "platform/linux/loop_wait.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace tarvik::platform {
namespace {

// Rounded up, as libpulse rounds its own timeouts: a wait must not end just before its deadline.
int timeout_ms(std::optional<LoopWait::Clock::time_point> deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left = *deadline - LoopWait::Clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

}  // namespace

// The main loop's descriptors first, then the registrants': one poll for all of them.
class LoopWait::PollWithRegistrants final : public LoopWait::Poll {
  public:
    explicit PollWithRegistrants(LoopWait& wait) : wait_(wait) {}

    int poll(std::span<pollfd> own, int timeout_ms) override {
        std::vector<pollfd>& all = wait_.with_main_loop_;
        all.assign(own.begin(), own.end());
        all.insert(all.end(), wait_.fds_.begin(), wait_.fds_.end());
        const int ready = ::poll(all.data(), all.size(), timeout_ms);
        if (ready < 0) {
            return ready;
        }
        int own_ready = 0;
        for (std::size_t index = 0; index < own.size(); ++index) {
            own[index].revents = all[index].revents;
            own_ready += own[index].revents != 0 ? 1 : 0;
        }
        for (std::size_t index = 0; index < wait_.fds_.size(); ++index) {
            wait_.fds_[index].revents = all[own.size() + index].revents;
        }
        return own_ready;
    }

  private:
    LoopWait& wait_;
};

void LoopWait::add(Registrant& registrant) {
    registrants_.push_back(&registrant);
}

void LoopWait::remove(Registrant& registrant) {
    std::erase(registrants_, &registrant);
}

void LoopWait::set_main_loop(MainLoop* main_loop) {
    if (main_loop != nullptr && main_loop_ != nullptr && main_loop != main_loop_) {
        throw std::logic_error("the loop's wait takes one main loop");
    }
    main_loop_ = main_loop;
}

bool LoopWait::take_wakes() {
    // Every part is asked, also after one said yes: each handles what it has buffered.
    bool woken = main_loop_ != nullptr && main_loop_->take_wake();
    for (Registrant* registrant : registrants_) {
        woken = registrant->take_wake() || woken;
    }
    return woken;
}

void LoopWait::poll_once(std::optional<Clock::time_point> deadline) {
    fds_.clear();
    starts_.clear();
    for (Registrant* registrant : registrants_) {
        starts_.push_back(fds_.size());
        registrant->add_descriptors(fds_);
    }
    starts_.push_back(fds_.size());
    for (pollfd& fd : fds_) {
        fd.revents = 0;
    }

    if (main_loop_ != nullptr) {
        // A round may make no poll at all (libpulse skips it while it has deferred work to dispatch): the
        // registrants then find nothing ready, and the next round polls.
        PollWithRegistrants poll(*this);
        main_loop_->run_round(deadline, poll);
    } else if (::poll(fds_.data(), fds_.size(), timeout_ms(deadline)) < 0) {
        for (pollfd& fd : fds_) {
            fd.revents = 0;
        }
    }
    for (std::size_t index = 0; index < registrants_.size(); ++index) {
        registrants_[index]->handle_ready(
            std::span<const pollfd>(fds_).subspan(starts_[index], starts_[index + 1] - starts_[index]));
    }
}

void LoopWait::wait_until(std::optional<Clock::time_point> deadline) {
    while (true) {
        if (take_wakes()) {
            return;
        }
        if (deadline && Clock::now() >= *deadline) {
            return;
        }
        poll_once(deadline);
    }
}

}  // namespace tarvik::platform
