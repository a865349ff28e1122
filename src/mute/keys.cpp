/*
 * Maps a key to its written name through a switch generated from the shared key list.
 */
#include "mute/keys.h"

namespace tarvik {

std::string_view key_name(PhysicalKey key) {
    switch (key) {
#define TARVIK_KEY_NAME_CASE(id, name) \
    case PhysicalKey::id:              \
        return name;
        TARVIK_PHYSICAL_KEYS(TARVIK_KEY_NAME_CASE)
#undef TARVIK_KEY_NAME_CASE
    }
    return {};
}

}  // namespace tarvik
