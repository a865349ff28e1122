#include "support/sound_watch.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tarvik::watch {
namespace {

// How soon a connection is tried again after the server went away or did not answer.
constexpr pa_usec_t RETRY_USEC = 2000;

// Held on the caller's thread while it talks to the context; libpulse's own thread takes it around callbacks.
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

SoundWatch::SoundWatch(std::vector<std::string> source_names, SoundWatchListener listener, std::string server)
    : names_(std::move(source_names)),
      listener_(std::move(listener)),
      server_(std::move(server)),
      mainloop_(pa_threaded_mainloop_new()) {
    for (const auto& name : names_) sources_[name] = {};
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        pa_threaded_mainloop_free(mainloop_);
        throw std::runtime_error("cannot start the sound server's main loop");
    }
    MainloopLock lock(mainloop_);
    connect();
}

SoundWatch::~SoundWatch() {
    pa_threaded_mainloop_stop(mainloop_);
    release_context();
    // Frees a pending retry with the loop.
    pa_threaded_mainloop_free(mainloop_);
}

// Without its callbacks first: a disconnect reports the end of the connection, which would start another.
void SoundWatch::release_context() {
    if (context_ == nullptr) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void SoundWatch::connect() {
    release_context();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "tarvik-sound-watch");
    pa_context_set_state_callback(context_, on_context_state, this);
    pa_context_set_subscribe_callback(context_, on_event, this);
    if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        // Mostly reported through the state callback already; schedule_retry makes one retry of both.
        schedule_retry();
    }
}

// The context cannot be freed inside its own callback: a timer on the loop makes the next one.
void SoundWatch::schedule_retry() {
    if (retry_pending_) return;
    retry_pending_ = true;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), RETRY_USEC);
    api->time_new(api, &when, on_retry, this);
}

void SoundWatch::on_context_state(pa_context* context, void* opaque) {
    auto* self = static_cast<SoundWatch*>(opaque);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY && !self->ready_) {
        self->ready_ = true;
        self->last_reported_.reset();
        if (self->listener_.connected) self->listener_.connected();
        if (pa_operation* operation =
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
            pa_operation_unref(operation);
        if (pa_operation* operation = pa_context_get_source_info_list(context, on_listed_source, self))
            pa_operation_unref(operation);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        {
            std::lock_guard lock(self->state_mutex_);
            self->listed_ = false;
            for (auto& [name, source] : self->sources_) source = {};
            self->event_at_.clear();
        }
        self->state_changed_.notify_all();
        if (self->ready_ && self->listener_.disconnected) self->listener_.disconnected();
        self->ready_ = false;
        self->schedule_retry();
    }
    // Wakes a caller waiting for an operation that the end of the connection cancelled.
    pa_threaded_mainloop_signal(self->mainloop_, 0);
}

void SoundWatch::on_retry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* /*when*/,
                          void* self) {
    api->time_free(event);
    auto* watch = static_cast<SoundWatch*>(self);
    watch->retry_pending_ = false;
    watch->connect();
}

void SoundWatch::on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                          void* opaque) {
    // The arrival of the event is the moment measured; the query that follows only tells what changed.
    const auto arrived = Clock::now();
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    auto* self = static_cast<SoundWatch*>(opaque);
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        {
            std::lock_guard lock(self->state_mutex_);
            for (auto& [name, source] : self->sources_) {
                if (source.index == index) source = {.changed_at = arrived};
            }
        }
        self->report();
        return;
    }
    {
        std::lock_guard lock(self->state_mutex_);
        self->event_at_[index] = arrived;
    }
    if (pa_operation* operation = pa_context_get_source_info_by_index(context, index, on_source_info, self)) {
        pa_operation_unref(operation);
    }
}

void SoundWatch::on_listed_source(pa_context* context, const pa_source_info* info, int eol, void* opaque) {
    auto* self = static_cast<SoundWatch*>(opaque);
    if (eol == 0 && info != nullptr) {
        self->note_source(*info);
        return;
    }
    {
        std::lock_guard lock(self->state_mutex_);
        self->listed_ = true;
    }
    on_source_info(context, nullptr, 1, opaque);
}

void SoundWatch::on_source_info(pa_context* /*context*/, const pa_source_info* info, int eol, void* opaque) {
    auto* self = static_cast<SoundWatch*>(opaque);
    if (eol == 0 && info != nullptr) {
        self->note_source(*info);
        return;
    }
    self->report();
    self->state_changed_.notify_all();
    pa_threaded_mainloop_signal(self->mainloop_, 0);
}

void SoundWatch::note_source(const pa_source_info& info) {
    std::lock_guard lock(state_mutex_);
    const auto found = sources_.find(info.name);
    if (found == sources_.end()) return;
    Source& source = found->second;
    const SourceState state = info.mute != 0 ? SourceState::Muted : SourceState::Open;
    if (source.state != state) {
        const auto event = event_at_.find(info.index);
        source.changed_at = event != event_at_.end() ? event->second : Clock::now();
    }
    source.state = state;
    source.index = info.index;
}

// Tells the listener the watched states when they differ from the last it was told since the server answered;
// not before the server's first listing, which would show sources it has not come to yet as absent.
void SoundWatch::report() {
    std::vector<std::pair<std::string, SourceState>> states;
    {
        std::lock_guard lock(state_mutex_);
        if (!listed_) return;
        for (const auto& name : names_) states.emplace_back(name, sources_.at(name).state);
    }
    if (states == last_reported_) return;
    last_reported_ = states;
    if (listener_.changed) listener_.changed(states);
}

void SoundWatch::wait_operation(pa_operation* operation) {
    if (operation == nullptr) throw std::runtime_error("the sound server refused a request");
    MainloopLock lock(mainloop_);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(mainloop_);
    pa_operation_unref(operation);
}

bool SoundWatch::all_are_locked(bool muted) const {
    const SourceState wanted = muted ? SourceState::Muted : SourceState::Open;
    return listed_ && std::all_of(sources_.begin(), sources_.end(),
                                  [wanted](const auto& entry) { return entry.second.state == wanted; });
}

bool SoundWatch::wait_present(Clock::time_point deadline) {
    std::unique_lock lock(state_mutex_);
    return state_changed_.wait_until(lock, deadline, [&] {
        return listed_ && std::none_of(sources_.begin(), sources_.end(), [](const auto& entry) {
                   return entry.second.state == SourceState::Absent;
               });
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
    for (const auto& [name, source] : sources_) last = std::max(last, source.changed_at);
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
    static_cast<void>(wait_all(muted, Clock::now() + std::chrono::seconds(2)));
}

}  // namespace tarvik::watch
