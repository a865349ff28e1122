#include "mute/modifiers_and_key.h"

#include <cstddef>
#include <iterator>

#include "mute/modifier_keys.h"

namespace tarvik {
namespace {

// The side-neutral modifier an element names, as the flag of ModifiersAndKey it sets.
bool* modifier_flag(const KeyAlternatives& element, ModifiersAndKey& result) {
    bool* const flags[] = {&result.ctrl, &result.shift, &result.alt, &result.windows};
    static_assert(std::size(flags) == MODIFIER_KEYS.size());
    for (std::size_t index = 0; index < MODIFIER_KEYS.size(); ++index) {
        if (element == KeyAlternatives{MODIFIER_KEYS[index].left, MODIFIER_KEYS[index].right}) {
            return flags[index];
        }
    }
    return nullptr;
}

bool is_modifier_key(PhysicalKey key) {
    for (const auto& modifier : MODIFIER_KEYS) {
        if (key == modifier.left || key == modifier.right) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<ModifiersAndKey> as_modifiers_and_key(const Chord& chord) {
    ModifiersAndKey result;
    std::optional<PhysicalKey> other_key;
    for (const KeyAlternatives& element : chord) {
        if (bool* const flag = modifier_flag(element, result)) {
            *flag = true;
            continue;
        }
        if (element.size() != 1 || is_modifier_key(element.front()) ||
            (other_key && *other_key != element.front())) {
            return std::nullopt;
        }
        other_key = element.front();
    }
    if (!other_key) {
        return std::nullopt;
    }
    result.key = *other_key;
    return result;
}

}  // namespace tarvik
