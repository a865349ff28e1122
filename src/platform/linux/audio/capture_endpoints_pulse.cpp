#include "platform/linux/audio/capture_endpoints_pulse.h"

#include <poll.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "common/constants.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;

// A server that is down refuses at once, so pacing only keeps a dead server from costing a connect per cycle.
// It is also the longest a server that is back waits for the first attempt to reach it.
constexpr auto RECONNECT_PACING = 100ms;
// How long an apply may hold up the control loop when the server is slow to answer.
constexpr auto APPLY_BOUND = 1s;
// How long a cycle may wait for a newly arrived microphone to be set, or for a fresh connection to set every
// microphone, so that it is done within this cycle.
constexpr auto ARRIVAL_BOUND = 50ms;
// Dispatch rounds per non-blocking pass; libpulse may keep deferred events armed, so the pass needs an end.
constexpr int NON_BLOCKING_ROUNDS = 64;

// Sources that are the monitor of a sink carry the sound going out, not a microphone: they are left alone.
bool is_microphone(const pa_source_info* info, int eol) {
    return eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX;
}

MuteState mute_of(const pa_source_info& info) {
    return info.mute != 0 ? MuteState::Muted : MuteState::Open;
}

}  // namespace

PulseCaptureEndpoints::PulseCaptureEndpoints(std::string server, std::shared_ptr<LoopWait> wait)
    : server_(std::move(server)), wait_(std::move(wait)), mainloop_(pa_mainloop_new()) {
    if (mainloop_ == nullptr) {
        throw std::runtime_error("cannot create a PulseAudio main loop");
    }
    pa_mainloop_set_poll_func(mainloop_.get(), poll_through_wait, this);
    if (wait_) {
        wait_->set_main_loop(this);
    }
}

PulseCaptureEndpoints::~PulseCaptureEndpoints() {
    if (wait_) {
        wait_->set_main_loop(nullptr);
    }
    drop_connection();
}

void PulseCaptureEndpoints::apply_mute(MuteState state) {
    applied_ = state;
    iterate_without_blocking();  // notices a server that went away since the last cycle
    if (is_ready()) {
        set_all_sources();
    }
    // A fresh connection sets every source from the state handler once it is ready.
    const auto deadline = Clock::now() + APPLY_BOUND;
    while (true) {
        if (context_ == nullptr || connection_lost_) {
            connect_if_due();
            if (context_ == nullptr || connection_lost_) {
                return;  // no server now: the next successful connection applies the state
            }
        }
        const bool operations_left = prune_finished_operations();
        if ((is_ready() && !operations_left) || Clock::now() >= deadline) {
            return;
        }
        iterate_until(deadline);
    }
}

std::vector<EndpointChange> PulseCaptureEndpoints::take_changes() {
    iterate_without_blocking();
    const auto deadline = Clock::now() + ARRIVAL_BOUND;
    if (context_ == nullptr || connection_lost_) {
        connect_if_due();
        if (context_ == nullptr || connection_lost_) {
            changes_.clear();  // of a connection that is gone: its indices mean nothing now
            return {};
        }
        // A server that answers takes a few round trips to become ready and then to have every microphone
        // set (from the state handler). One round trip per cycle would keep the microphones of a restarted
        // server open for several cycles. Waited for only in the cycle that connects, so a server that
        // never answers costs this once, not every cycle.
        while (!is_ready() && !connection_lost_ && Clock::now() < deadline) {
            iterate_until(deadline);
        }
    }
    // Work in flight here is a source being looked up after a notice, or a fresh connection's setting of
    // them all: finish it in this cycle, so that what it finds is answered now rather than one or two cycles
    // later.
    finish_operations(deadline);
    if (connection_lost_) {
        changes_.clear();
    }
    return std::exchange(changes_, {});
}

void PulseCaptureEndpoints::set_mute(const EndpointId& id, MuteState state) {
    std::uint32_t index = PA_INVALID_INDEX;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), index);
    const auto known = known_.find(index);
    if (error != std::errc() || end != id.data() + id.size() || known == known_.end() || !is_ready()) {
        return;  // gone since it was reported, or of an earlier connection
    }
    known->second = state;
    track(pa_context_set_source_mute_by_index(context_.get(), index, state == MuteState::Muted ? 1 : 0,
                                              nullptr, nullptr));
    // Done within the cycle that asked, as an apply is.
    finish_operations(Clock::now() + ARRIVAL_BOUND);
}

void PulseCaptureEndpoints::finish_operations(Clock::time_point deadline) {
    while (prune_finished_operations() && !connection_lost_ && Clock::now() < deadline) {
        iterate_until(deadline);
    }
}

bool PulseCaptureEndpoints::is_ready() const {
    return context_ != nullptr && !connection_lost_ &&
           pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
}

void PulseCaptureEndpoints::connect_if_due() {
    const auto now = Clock::now();
    if (attempted_ && now - last_attempt_ < RECONNECT_PACING) {
        return;
    }
    drop_connection();
    attempted_ = true;
    last_attempt_ = now;

    context_.reset(pa_context_new(pa_mainloop_get_api(mainloop_.get()), std::string(APP_NAME).c_str()));
    if (context_ == nullptr) {
        return;
    }
    pa_context_set_state_callback(
        context_.get(),
        [](pa_context*, void* self) { static_cast<PulseCaptureEndpoints*>(self)->on_state_change(); }, this);
    pa_context_set_subscribe_callback(
        context_.get(),
        [](pa_context*, pa_subscription_event_type_t event, uint32_t index, void* self) {
            const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            const auto kind = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            if (facility != PA_SUBSCRIPTION_EVENT_SOURCE) {
                return;
            }
            auto* endpoints = static_cast<PulseCaptureEndpoints*>(self);
            if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
                endpoints->on_source_added(index);
            } else if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
                endpoints->on_source_changed(index);
            } else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                endpoints->known_.erase(index);
            }
        },
        this);
    // No autospawn: starting a sound server is not this program's business, and it could block.
    const char* server = server_.empty() ? nullptr : server_.c_str();
    if (pa_context_connect(context_.get(), server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        connection_lost_ = true;
    }
}

void PulseCaptureEndpoints::drop_connection() {
    for (const OwnedOperation& operation : in_flight_) {
        pa_operation_cancel(operation.get());
    }
    in_flight_.clear();
    context_.reset();
    connection_lost_ = false;
    known_.clear();
    changes_.clear();
}

void PulseCaptureEndpoints::on_state_change() {
    switch (pa_context_get_state(context_.get())) {
        case PA_CONTEXT_READY:
            change_noticed_ = true;
            // Pacing is for a server that keeps refusing: once this connection is lost, the first attempt
            // to reach the next server is made at once, so the very next apply finds the microphones.
            attempted_ = false;
            // Subscribe before listing, so that a source made in between is either listed or announced.
            track(pa_context_subscribe(context_.get(), PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr));
            // Every source of a new connection is new to us, also after a server restart. They are all the
            // endpoints the last apply was for, so they get its state here, at once, rather than as arrivals
            // for the loop to answer: the connection may be made inside apply_mute itself, which must have
            // set them when it returns, and an apply costs the same listing and one set per microphone.
            if (applied_) {
                set_all_sources();
            }
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            connection_lost_ = true;  // dropped outside libpulse's dispatch
            change_noticed_ = true;
            break;
        default:
            break;
    }
}

void PulseCaptureEndpoints::on_source_added(uint32_t index) {
    change_noticed_ = true;
    track(pa_context_get_source_info_by_index(context_.get(), index, report_arrival, this));
}

void PulseCaptureEndpoints::on_source_changed(uint32_t index) {
    // Any change of a source comes here (volume, port, our own sets): the answer tells whether its mute
    // is other than we know. The state is taken when the answer comes, so it is never older than the notice.
    track(pa_context_get_source_info_by_index(context_.get(), index, report_mute_change, this));
}

void PulseCaptureEndpoints::report_arrival(pa_context*, const pa_source_info* info, int eol, void* opaque) {
    if (!is_microphone(info, eol)) {
        return;
    }
    auto* self = static_cast<PulseCaptureEndpoints*>(opaque);
    self->known_[info->index] = mute_of(*info);
    self->changes_.push_back({EndpointChange::Kind::Arrived, std::to_string(info->index)});
}

void PulseCaptureEndpoints::report_mute_change(pa_context*, const pa_source_info* info, int eol,
                                               void* opaque) {
    if (!is_microphone(info, eol)) {
        return;
    }
    auto* self = static_cast<PulseCaptureEndpoints*>(opaque);
    const MuteState seen = mute_of(*info);
    const auto [known, added] = self->known_.try_emplace(info->index, seen);
    if (!added && known->second == seen) {
        return;
    }
    known->second = seen;
    self->change_noticed_ = true;
    self->changes_.push_back({seen == MuteState::Muted ? EndpointChange::Kind::MutedFromOutside
                                                       : EndpointChange::Kind::OpenedFromOutside,
                              std::to_string(info->index)});
}

void PulseCaptureEndpoints::set_all_sources() {
    // The default source needs no call of its own: when it is a microphone it is in this list, and when it is
    // a monitor (no microphone yet, or a server that has just restarted) it is not ours to set, even though
    // programs that ask for "the microphone" would record from it then. Setting it would stay behind after
    // the default moved on to a microphone, and leave "what you hear" recordings silent.
    track(pa_context_get_source_info_list(context_.get(), set_source_unless_monitor, this));
}

// Sets the state of the last apply, as it stands when the listing answers.
void PulseCaptureEndpoints::set_source_unless_monitor(pa_context* context, const pa_source_info* info,
                                                      int eol, void* opaque) {
    auto* self = static_cast<PulseCaptureEndpoints*>(opaque);
    if (!is_microphone(info, eol) || !self->applied_) {
        return;
    }
    self->known_[info->index] = *self->applied_;
    self->track(pa_context_set_source_mute_by_index(
        context, info->index, *self->applied_ == MuteState::Muted ? 1 : 0, nullptr, nullptr));
}

void PulseCaptureEndpoints::track(pa_operation* operation) {
    if (operation != nullptr) {
        in_flight_.emplace_back(operation);
    }
}

bool PulseCaptureEndpoints::prune_finished_operations() {
    std::erase_if(in_flight_, [](const OwnedOperation& operation) {
        return pa_operation_get_state(operation.get()) != PA_OPERATION_RUNNING;
    });
    return !in_flight_.empty();
}

void PulseCaptureEndpoints::iterate_without_blocking() {
    for (int round = 0; round < NON_BLOCKING_ROUNDS; ++round) {
        if (pa_mainloop_iterate(mainloop_.get(), 0, nullptr) <= 0) {
            break;
        }
    }
}

void PulseCaptureEndpoints::iterate_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    const int timeout_us = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    if (pa_mainloop_prepare(mainloop_.get(), timeout_us) < 0 || pa_mainloop_poll(mainloop_.get()) < 0) {
        return;
    }
    pa_mainloop_dispatch(mainloop_.get());
}

std::optional<PulseCaptureEndpoints::Clock::time_point> PulseCaptureEndpoints::next_retry() {
    if (context_ != nullptr && !connection_lost_) {
        return std::nullopt;  // connected, or an attempt is under way and will report
    }
    return attempted_ ? last_attempt_ + RECONNECT_PACING : Clock::now();
}

bool PulseCaptureEndpoints::take_wake() {
    return std::exchange(change_noticed_, false);
}

void PulseCaptureEndpoints::run_round(std::optional<Clock::time_point> deadline, LoopWait::Poll& poll) {
    int timeout_us = -1;
    if (deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(*deadline - Clock::now()).count();
        timeout_us = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    round_poll_ = &poll;
    const bool polled =
        pa_mainloop_prepare(mainloop_.get(), timeout_us) >= 0 && pa_mainloop_poll(mainloop_.get()) >= 0;
    round_poll_ = nullptr;
    if (polled) {
        pa_mainloop_dispatch(mainloop_.get());
    }
}

// libpulse's poll: in a round of the loop's wait, the wait's one poll, which covers the wait's other
// descriptors too.
int PulseCaptureEndpoints::poll_through_wait(pollfd* fds, unsigned long count, int timeout_ms, void* opaque) {
    auto* self = static_cast<PulseCaptureEndpoints*>(opaque);
    if (self->round_poll_ == nullptr) {
        return poll(fds, count, timeout_ms);
    }
    return self->round_poll_->poll(std::span<pollfd>(fds, count), timeout_ms);
}

}  // namespace tarvik::platform
