#include "mute/loop_inputs.h"

#include <stdexcept>
#include <utility>

namespace tarvik {
namespace {

platform::LoopDevices checked(platform::LoopDevices devices) {
    if (!devices.endpoints || !devices.events) {
        throw std::invalid_argument("the control loop's devices are incomplete");
    }
    return devices;
}

}  // namespace

LoopInputs::LoopInputs(platform::LoopDevices devices)
    : devices_(checked(std::move(devices))), keyboard_(*devices_.events) {}

bool LoopInputs::is_held(const Chord& chord) {
    return chord_held(chord, keyboard_.read(keys_of(chord)));
}

}  // namespace tarvik
