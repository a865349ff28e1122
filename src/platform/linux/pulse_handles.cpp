#include "platform/linux/pulse_handles.h"

#include <pulse/pulseaudio.h>

namespace tarvik::platform {

void FreeMainloop::operator()(pa_mainloop* mainloop) const noexcept {
    pa_mainloop_free(mainloop);
}

void StopAndFreeThreadedMainloop::operator()(pa_threaded_mainloop* mainloop) const noexcept {
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
}

void DisconnectContext::operator()(pa_context* context) const noexcept {
    if (lock != nullptr) {
        pa_threaded_mainloop_lock(lock);
    }
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    if (lock != nullptr) {
        pa_threaded_mainloop_unlock(lock);
    }
}

void DisconnectStream::operator()(pa_stream* stream) const noexcept {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
}

void UnrefOperation::operator()(pa_operation* operation) const noexcept {
    pa_operation_unref(operation);
}

}  // namespace tarvik::platform
