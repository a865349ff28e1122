#include "platform/linux/audio/beeper_pulse.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "platform/linux/audio/sine_tone.h"
#include "platform/linux/pulse_handles.h"

namespace tarvik::platform {
namespace {

constexpr int SAMPLE_RATE = 44100;

std::string sample_name(int frequency_hz, int duration_ms) {
    return std::string(APP_NAME) + "-beep-" + std::to_string(frequency_hz) + "hz-" +
           std::to_string(duration_ms) + "ms";
}

// Thrown when the connection broke during a request, so that the request can be made again on a new one.
class ConnectionLost : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Every callback only wakes the thread waiting in pa_threaded_mainloop_wait; that thread reads the states.
void wake(pa_threaded_mainloop* mainloop) {
    pa_threaded_mainloop_signal(mainloop, 0);
}

OwnedThreadedMainloop new_threaded_mainloop() {
    OwnedThreadedMainloop mainloop(pa_threaded_mainloop_new());
    if (mainloop == nullptr) {
        throw std::runtime_error("cannot create a PulseAudio main loop");
    }
    return mainloop;
}

}  // namespace

// One connection with its main loop thread and the tones uploaded on it (the cache dies with the server).
// Every method is called with the beeper's mutex held.
class PulseBeeper::Connection {
  public:
    // On a throw the lock taken here is given back before the members go: the context, under that lock,
    // and then the main loop, which must not be stopped with it held.
    explicit Connection(const std::string& server)
        : mainloop_(new_threaded_mainloop()),
          context_(
              pa_context_new(pa_threaded_mainloop_get_api(mainloop_.get()), std::string(APP_NAME).c_str()),
              DisconnectContext{mainloop_.get()}) {
        if (context_ == nullptr || pa_threaded_mainloop_start(mainloop_.get()) < 0) {
            throw std::runtime_error("cannot start a PulseAudio connection");
        }
        const Lock lock(mainloop_.get());
        pa_context_set_state_callback(
            context_.get(),
            [](pa_context*, void* mainloop) { wake(static_cast<pa_threaded_mainloop*>(mainloop)); },
            mainloop_.get());
        // No autospawn: the user's session runs the sound server; starting one here would hide its absence.
        if (pa_context_connect(context_.get(), server.empty() ? nullptr : server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())) &&
                   pa_context_get_state(context_.get()) != PA_CONTEXT_READY) {
                pa_threaded_mainloop_wait(mainloop_.get());
            }
        }
        if (pa_context_get_state(context_.get()) != PA_CONTEXT_READY) {
            throw std::runtime_error(std::string("cannot connect to the sound server: ") +
                                     pa_strerror(pa_context_errno(context_.get())));
        }
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool is_ready() {
        const Lock lock(mainloop_.get());
        return pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
    }

    // Starts the tone; returns once the server has accepted it.
    void play(int frequency_hz, int duration_ms) {
        const std::string name = sample_name(frequency_hz, duration_ms);
        const Lock lock(mainloop_.get());
        if (uploaded_.count(name) == 0) {
            upload(name, sine_tone(frequency_hz, duration_ms, SAMPLE_RATE));
            uploaded_.insert(name);
        }
        if (play_sample(name) == PA_ERR_NOENTITY) {
            // Another client removed it from the cache.
            upload(name, sine_tone(frequency_hz, duration_ms, SAMPLE_RATE));
            if (const int error = play_sample(name); error != PA_OK) {
                throw std::runtime_error(std::string("the sound server did not play the tone: ") +
                                         pa_strerror(error));
            }
        }
    }

  private:
    // The main loop's lock, which every call on the context and its streams needs.
    class Lock {
      public:
        explicit Lock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) {
            pa_threaded_mainloop_lock(mainloop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* mainloop_;
    };

    void throw_if_lost() {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()))) {
            throw ConnectionLost("the connection to the sound server broke");
        }
    }

    // Puts the tone into the server's sample cache under `name`. Called with the main loop locked.
    void upload(const std::string& name, const std::vector<std::int16_t>& samples) {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(SAMPLE_RATE), 1};
        const std::size_t bytes = samples.size() * sizeof(std::int16_t);
        const OwnedStream stream(pa_stream_new(context_.get(), name.c_str(), &spec, nullptr));
        if (stream == nullptr) {
            throw_if_lost();
            throw std::runtime_error("cannot create an upload stream");
        }
        pa_stream_set_state_callback(
            stream.get(),
            [](pa_stream*, void* mainloop) { wake(static_cast<pa_threaded_mainloop*>(mainloop)); },
            mainloop_.get());
        const auto wait_while = [&](pa_stream_state_t state) {
            while (pa_stream_get_state(stream.get()) == state &&
                   PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()))) {
                pa_threaded_mainloop_wait(mainloop_.get());
            }
        };
        const auto fail = [&](const char* what) {
            const std::string reason = pa_strerror(pa_context_errno(context_.get()));
            throw_if_lost();
            throw std::runtime_error(std::string(what) + ": " + reason);
        };
        if (pa_stream_connect_upload(stream.get(), bytes) < 0) {
            fail("cannot start uploading the tone");
        }
        // Data written before the server has set the stream up is refused.
        wait_while(PA_STREAM_CREATING);
        if (pa_stream_get_state(stream.get()) != PA_STREAM_READY) {
            fail("the sound server refused the tone");
        }
        if (pa_stream_write(stream.get(), samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0 ||
            pa_stream_finish_upload(stream.get()) < 0) {
            fail("cannot upload the tone");
        }
        // The stream ends (TERMINATED) once the server has stored the sample.
        wait_while(PA_STREAM_READY);
        if (pa_stream_get_state(stream.get()) != PA_STREAM_TERMINATED) {
            fail("the sound server did not store the tone");
        }
    }

    // Plays a cached sample on the default sink; the server's error code, PA_OK when it plays. Called with
    // the main loop locked.
    int play_sample(const std::string& name) {
        struct Reply {
            pa_threaded_mainloop* mainloop;
            bool answered = false;
            bool success = false;
        } reply{mainloop_.get()};
        const OwnedOperation operation(pa_context_play_sample(
            context_.get(), name.c_str(), nullptr, PA_VOLUME_NORM,
            [](pa_context*, int success, void* opaque) {
                auto* answer = static_cast<Reply*>(opaque);
                answer->answered = true;
                answer->success = success != 0;
                wake(answer->mainloop);
            },
            &reply));
        if (operation == nullptr) {
            throw_if_lost();
            return pa_context_errno(context_.get());
        }
        while (!reply.answered && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()))) {
            pa_threaded_mainloop_wait(mainloop_.get());
        }
        if (!reply.answered) {
            // The reply can no longer come; the operation must not call into `reply` once this returns.
            pa_operation_cancel(operation.get());
        }
        throw_if_lost();
        return reply.success ? PA_OK : pa_context_errno(context_.get());
    }

    OwnedThreadedMainloop mainloop_;
    OwnedContext context_;  // dropped under the main loop's lock, before the loop is stopped
    std::set<std::string> uploaded_;
};

PulseBeeper::PulseBeeper(std::string server) : server_(std::move(server)) {}

PulseBeeper::~PulseBeeper() = default;

void PulseBeeper::beep(int frequency_hz, int duration_ms) {
    if (frequency_hz <= 0 || frequency_hz >= SAMPLE_RATE / 2) {
        throw std::runtime_error("cannot play a tone of " + std::to_string(frequency_hz) + " Hz");
    }
    if (duration_ms <= 0) {
        return;
    }
    start_tone(frequency_hz, duration_ms);
    // The server plays the sample on its own; the caller is told the tone is over once it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(duration_ms));
}

void PulseBeeper::start_tone(int frequency_hz, int duration_ms) {
    const std::lock_guard lock(mutex_);
    // A server that went away (restarted, updated) took the connection with it: one more try, on a new one.
    for (int attempt = 0;; ++attempt) {
        if (connection_ && !connection_->is_ready()) {
            connection_.reset();
        }
        if (!connection_) {
            connection_ = std::make_unique<Connection>(server_);
        }
        try {
            connection_->play(frequency_hz, duration_ms);
            return;
        } catch (const ConnectionLost&) {
            connection_.reset();
            if (attempt > 0) {
                throw;
            }
        }
    }
}

}  // namespace tarvik::platform
