#pragma once

#include <windows.h>

#include <utility>

namespace tarvik::platform {

// Owns one kernel handle (a pipe, an event, a token) and closes it when it goes. Empty is null or
// INVALID_HANDLE_VALUE: the two values the system's functions give for "no handle".
class KernelHandle {
  public:
    KernelHandle() = default;
    explicit KernelHandle(HANDLE handle) noexcept : handle_(handle) {}
    KernelHandle(KernelHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    KernelHandle& operator=(KernelHandle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;
    ~KernelHandle() { close(); }

    HANDLE get() const noexcept { return handle_; }
    bool is_open() const noexcept { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void close() noexcept {
        if (is_open()) CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

}  // namespace tarvik::platform
