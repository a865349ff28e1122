/*
 * Tracks the mute state of a fixed set of PulseAudio sources and dates each change by when the
 * server's event about it arrived. The constructor connects, subscribes to source events and then
 * lists the sources, so the table is complete before any question is asked. After that libpulse's
 * thread runs on_event, which stamps the source index and queries the source, and on_source_info,
 * which records the answer and wakes waiters. Two locks are in play: the main loop's lock covers
 * calls into libpulse, state_mutex_ covers the tables shared with the probe's thread.
 */
#include "sound_watch.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tarvik::bench {
namespace {

// Held on the probe's thread while it talks to the context; libpulse's own thread takes it around callbacks.
class MainloopLock {
  public:
    explicit MainloopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(loop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

// A reply that only wakes the thread waiting for it.
void signal_loop(pa_context* /*context*/, int /*success*/, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

SoundWatch::SoundWatch(std::vector<std::string> source_names)
    : names_(source_names.begin(), source_names.end()), mainloop_(pa_threaded_mainloop_new()) {
    // An entry per watched name is made up front, since on_source_info drops replies about sources
    // that have none.
    for (const auto& name : names_) sources_[name] = {};
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "tarvik-probe");
    pa_context_set_state_callback(context_, on_context_state, this);
    pa_context_set_subscribe_callback(context_, on_event, this);
    // Without autospawn a missing server makes the connection fail instead of starting a new one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(mainloop_) < 0) {
        throw std::runtime_error("cannot reach the sound server");
    }
    {
        MainloopLock lock(mainloop_);
        // The state is checked before waiting, because the connection may already be ready by the
        // time the lock is taken and no further signal would come.
        while (true) {
            const auto state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) throw std::runtime_error("the sound server refused the probe");
            pa_threaded_mainloop_wait(mainloop_);
        }
    }
    pa_operation* subscribed = nullptr;
    {
        MainloopLock lock(mainloop_);
        // Subscribing comes before listing: a change made between the two still raises an event,
        // where the reverse order could lose it.
        subscribed = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SOURCE, signal_loop, mainloop_);
    }
    wait_operation(subscribed);
    pa_operation* listed = nullptr;
    {
        MainloopLock lock(mainloop_);
        listed = pa_context_get_source_info_list(context_, on_source_info, this);
    }
    wait_operation(listed);
    std::lock_guard lock(state_mutex_);
    for (const auto& [name, state] : sources_) {
        if (!state.known) throw std::runtime_error("no source named " + name);
    }
}

SoundWatch::~SoundWatch() {
    // Stopping the loop first ends libpulse's thread, so no callback can touch this object or the
    // context while they are torn down.
    pa_threaded_mainloop_stop(mainloop_);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(mainloop_);
}

void SoundWatch::on_context_state(pa_context* /*context*/, void* self) {
    pa_threaded_mainloop_signal(static_cast<SoundWatch*>(self)->mainloop_, 0);
}

void SoundWatch::on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                          void* opaque) {
    // The arrival of the event is the moment measured; the query that follows only tells what changed.
    const auto arrived = Clock::now();
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE ||
        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        return;
    }
    auto* self = static_cast<SoundWatch*>(opaque);
    {
        std::lock_guard lock(self->state_mutex_);
        // Stored before the query is sent, so the reply finds the stamp under the same index.
        self->event_at_[index] = arrived;
    }
    if (pa_operation* operation = pa_context_get_source_info_by_index(context, index, on_source_info, self)) {
        // This drops only the caller's reference; the query still runs and its reply reaches
        // on_source_info.
        pa_operation_unref(operation);
    }
}

void SoundWatch::on_source_info(pa_context* /*context*/, const pa_source_info* info, int eol, void* opaque) {
    auto* self = static_cast<SoundWatch*>(opaque);
    // A list ends with a call that carries no source; that call wakes wait_operation.
    if (eol != 0 || info == nullptr) {
        pa_threaded_mainloop_signal(self->mainloop_, 0);
        return;
    }
    {
        std::lock_guard lock(self->state_mutex_);
        const auto found = self->sources_.find(info->name);
        if (found == self->sources_.end()) return;
        SourceState& state = found->second;
        const bool muted = info->mute != 0;
        // Events also come for changes other than mute, such as volume; those leave changed_at
        // alone. A source first seen in the listing has no event yet and gets the present time.
        if (!state.known || state.muted != muted) {
            const auto event = self->event_at_.find(info->index);
            state.changed_at = event != self->event_at_.end() ? event->second : Clock::now();
        }
        state.known = true;
        state.muted = muted;
    }
    self->state_changed_.notify_all();
}

void SoundWatch::wait_operation(pa_operation* operation) {
    if (operation == nullptr) throw std::runtime_error("the sound server refused a request");
    MainloopLock lock(mainloop_);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(mainloop_);
    pa_operation_unref(operation);
}

// The caller holds state_mutex_. While the sources disagree this is false for both values of
// `muted`.
bool SoundWatch::all_are_locked(bool muted) const {
    return std::all_of(sources_.begin(), sources_.end(), [muted](const auto& entry) {
        return entry.second.known && entry.second.muted == muted;
    });
}

bool SoundWatch::all_are(bool muted) {
    std::lock_guard lock(state_mutex_);
    return all_are_locked(muted);
}

std::optional<Clock::time_point> SoundWatch::wait_all(bool muted, Clock::time_point deadline) {
    std::unique_lock lock(state_mutex_);
    if (!state_changed_.wait_until(lock, deadline, [&] { return all_are_locked(muted); }))
        return std::nullopt;
    Clock::time_point last{};
    // The slowest source decides: changes at 10, 12 and 15 ms give 15 ms. If the state already
    // held, the result is the time of that earlier change.
    for (const auto& [name, state] : sources_) last = std::max(last, state.changed_at);
    return last;
}

void SoundWatch::set_all(bool muted) {
    for (const auto& name : names_) {
        pa_operation* operation = nullptr;
        {
            MainloopLock lock(mainloop_);
            operation = pa_context_set_source_mute_by_name(context_, name.c_str(), muted ? 1 : 0, signal_loop,
                                                           mainloop_);
        }
        wait_operation(operation);
    }
    // The server's reply does not update sources_; that happens through the change events, so this
    // gives them up to two seconds to arrive.
    wait_all(muted, Clock::now() + std::chrono::seconds(2));
}

}  // namespace tarvik::bench
