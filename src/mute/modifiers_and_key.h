#pragma once

#include <optional>

#include "mute/chord.h"

namespace tarvik {

// A chord in the form that a system's hotkey registration takes: modifiers named without a side (either
// key satisfies each), plus exactly one other key.
struct ModifiersAndKey {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool windows = false;
    PhysicalKey key = PhysicalKey::F1;

    friend bool operator==(const ModifiersAndKey&, const ModifiersAndKey&) = default;
};

// The chord as modifiers and one key; nothing when it cannot be said so without changing what it means: a
// chord of modifiers only, one that names a modifier's side ("left ctrl"), one with two other keys, or the
// empty chord. A registration of a wider chord would answer to keys the user did not choose.
[[nodiscard]] std::optional<ModifiersAndKey> as_modifiers_and_key(const Chord& chord);

}  // namespace tarvik
