#pragma once

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/keyboard_state.h"

namespace tarvik::fake {

class FakeKeyboardState final : public platform::KeyboardState {
  public:
    bool all_held(const std::vector<KeyAlternatives>& chord) override {
        for (const auto& alternatives : chord) {
            for (auto key : alternatives) {
                if (unresolvable.count(key) != 0) {
                    throw std::runtime_error("key cannot be resolved");
                }
            }
        }
        return std::all_of(chord.begin(), chord.end(), [this](const KeyAlternatives& alternatives) {
            return std::any_of(alternatives.begin(), alternatives.end(),
                               [this](PhysicalKey key) { return held.count(key) != 0; });
        });
    }

    std::set<PhysicalKey> held;
    std::set<PhysicalKey> unresolvable;
};

}  // namespace tarvik::fake
