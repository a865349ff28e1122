#pragma once

#include <memory>

struct pa_context;
struct pa_mainloop;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

namespace tarvik::platform {

// Owners of libpulse's objects, each given back its own way when it goes. Declared here without the
// library's headers, so that a class holding them keeps those out of its own header.

struct FreeMainloop {
    void operator()(pa_mainloop* mainloop) const noexcept;
};
using OwnedMainloop = std::unique_ptr<pa_mainloop, FreeMainloop>;

// Stops the loop's thread first; must not be called with the loop's lock held.
struct StopAndFreeThreadedMainloop {
    void operator()(pa_threaded_mainloop* mainloop) const noexcept;
};
using OwnedThreadedMainloop = std::unique_ptr<pa_threaded_mainloop, StopAndFreeThreadedMainloop>;

// Clears the context's callbacks, so that none calls into its owner any more, then disconnects and drops
// it. With `lock`, under the lock of the threaded main loop that runs it.
struct DisconnectContext {
    pa_threaded_mainloop* lock = nullptr;
    void operator()(pa_context* context) const noexcept;
};
using OwnedContext = std::unique_ptr<pa_context, DisconnectContext>;

// Clears the stream's state callback, disconnects it unless it has ended, and drops it. Called with the
// main loop's lock held, like every call on a stream.
struct DisconnectStream {
    void operator()(pa_stream* stream) const noexcept;
};
using OwnedStream = std::unique_ptr<pa_stream, DisconnectStream>;

// Drops the reference to an operation; cancelling it, where its callback must not run any more, is the
// owner's call.
struct UnrefOperation {
    void operator()(pa_operation* operation) const noexcept;
};
using OwnedOperation = std::unique_ptr<pa_operation, UnrefOperation>;

}  // namespace tarvik::platform
