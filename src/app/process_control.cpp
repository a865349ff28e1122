#include "app/process_control.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace tarvik {

void SystemProcessControl::end_process(int exit_code) {
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

void SystemProcessControl::start_background_thread(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

}  // namespace tarvik
