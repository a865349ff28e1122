#pragma once

#include <unknwn.h>

#include <utility>

namespace tarvik::platform {

// Owns one reference to a COM interface and releases it when it goes. Kept tiny on purpose: the endpoint code
// needs no more than take-ownership, address-of for out-parameters and QueryInterface.
template <typename ComInterface>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) { add_ref(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ~ComPtr() { release(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }

    // Takes over a reference the caller already owns (a fresh object, or one an API handed out).
    static ComPtr adopt(ComInterface* pointer) noexcept {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }

    // Adds a reference of its own.
    static ComPtr share(ComInterface* pointer) noexcept {
        ComPtr result = adopt(pointer);
        result.add_ref();
        return result;
    }

    ComInterface* get() const noexcept { return pointer_; }
    ComInterface* operator->() const noexcept { return pointer_; }
    ComInterface& operator*() const noexcept { return *pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    // For an API's out-parameter: drops the current reference first, so the slot is always empty.
    ComInterface** put() noexcept {
        release();
        return &pointer_;
    }

    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    // Another interface of the same object, or an empty pointer when the object has none.
    template <typename Other>
    ComPtr<Other> as() const noexcept {
        ComPtr<Other> other;
        if (pointer_ != nullptr) {
            if (FAILED(pointer_->QueryInterface(__uuidof(Other), other.put_void()))) {
                return {};
            }
        }
        return other;
    }

  private:
    void add_ref() noexcept {
        if (pointer_ != nullptr) {
            pointer_->AddRef();
        }
    }

    void release() noexcept {
        if (ComInterface* old = std::exchange(pointer_, nullptr)) {
            old->Release();
        }
    }

    ComInterface* pointer_ = nullptr;
};

}  // namespace tarvik::platform
