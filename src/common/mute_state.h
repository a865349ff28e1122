#pragma once

namespace tarvik {

// The state the microphones are set to: every one muted, or every one left open.
enum class MuteState { Muted, Open };

constexpr MuteState mute_state_for(bool is_muted) {
    return is_muted ? MuteState::Muted : MuteState::Open;
}

}  // namespace tarvik
