/*
 * Builds each keyboard snapshot from two sets that the test edits between reads.
 */
#pragma once

#include <set>
#include <stdexcept>

#include "platform/keyboard_state.h"

namespace tarvik::fake {

// A keyboard the test holds keys on; `missing` keys are not on its layout.
class FakeKeyboardState final : public platform::KeyboardState {
  public:
    KeySnapshot read(const KeySet& keys) override {
        // Counted before the failure check, so failed reads are included.
        ++reads;
        if (unreadable) {
            throw std::runtime_error("the keyboard cannot be read");
        }
        KeySnapshot snapshot;
        for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
            const auto key = static_cast<PhysicalKey>(index);
            // Keys that were not asked for, or are missing, stay neither present nor held, even if
            // the test lists them in held.
            if (keys.test(index) && missing.count(key) == 0) {
                snapshot.present.set(index);
                snapshot.held.set(index, held.count(key) != 0);
            }
        }
        return snapshot;
    }

    std::set<PhysicalKey> held;
    std::set<PhysicalKey> missing;
    bool unreadable = false;
    int reads = 0;
};

}  // namespace tarvik::fake
