#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

namespace tarvik::platform {

// Owns one system handle and closes it when it goes: `Handle` is the handle's type, `close` the function that
// gives it back (its result is ignored; a caller that must know it takes the handle with release() and closes
// it itself), and `invalid` the value that means "no handle" (0 for most, -1 for what CreateFile returns).
// The invalid value is an integer because INVALID_HANDLE_VALUE cannot be a template argument.
template <typename Handle, auto close, std::intptr_t invalid = 0>
class UniqueHandle {
  public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    static Handle invalid_value() noexcept { return reinterpret_cast<Handle>(invalid); }

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != invalid_value(); }

    // Hands the handle over to the caller, who closes it from now on.
    [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, invalid_value()); }

    // Closes the handle held, if any, and holds `handle` instead.
    void reset(Handle handle = invalid_value()) noexcept {
        if (const Handle old = std::exchange(handle_, handle); old != invalid_value()) {
            close(old);
        }
    }

    // For an API's out-parameter: closes the handle held first, so the slot is always empty.
    Handle* put() noexcept {
        reset();
        return &handle_;
    }

  private:
    Handle handle_ = invalid_value();
};

// A kernel object that is null when absent: an event, a timer, a process.
using KernelHandle = UniqueHandle<HANDLE, &CloseHandle>;
// What CreateFile opens, INVALID_HANDLE_VALUE when it could not.
using FileHandle = UniqueHandle<HANDLE, &CloseHandle, -1>;
// A menu that is no window's menu (a popup menu shown and then destroyed).
using MenuHandle = UniqueHandle<HMENU, &DestroyMenu>;

}  // namespace tarvik::platform
