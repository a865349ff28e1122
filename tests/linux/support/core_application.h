#pragma once

#include <QCoreApplication>
#include <memory>

namespace tarvik::testing {

// The Qt application object that Qt's event loop and D-Bus need, made when the test program has none yet
// and ended with this object; where one exists already, that one serves.
class CoreApplicationIfNone {
  public:
    CoreApplicationIfNone() {
        if (QCoreApplication::instance() == nullptr) {
            application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
    }

    CoreApplicationIfNone(const CoreApplicationIfNone&) = delete;
    CoreApplicationIfNone& operator=(const CoreApplicationIfNone&) = delete;

  private:
    // Qt keeps argc and argv for the application's life.
    int argc_ = 1;
    char program_name_[16] = "tarvik_tests";
    char* argv_[2] = {program_name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

}  // namespace tarvik::testing
