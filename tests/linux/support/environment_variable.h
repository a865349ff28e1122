#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace tarvik::testing {

// One variable of this process's environment, set or unset for as long as the object lives and given back
// its value from before (or unset again) when it ends.
class ScopedEnvironmentVariable {
  public:
    explicit ScopedEnvironmentVariable(std::string name) : name_(std::move(name)) {
        if (const char* value = ::getenv(name_.c_str())) {
            saved_ = value;
        }
    }
    ScopedEnvironmentVariable(std::string name, const std::string& value)
        : ScopedEnvironmentVariable(std::move(name)) {
        set(value);
    }
    ~ScopedEnvironmentVariable() {
        if (saved_) {
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

    void set(const std::string& value) const { ::setenv(name_.c_str(), value.c_str(), 1); }
    void unset() const { ::unsetenv(name_.c_str()); }

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace tarvik::testing
