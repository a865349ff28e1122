#include "ui/hotkey_refusal.h"

#include "mute/hotkey.h"

namespace tarvik::ui {

std::optional<std::string> hotkey_refusal(std::string_view entry, KeySystem system) {
    const std::optional<RefusedKey> refused = refused_key(entry, system);
    if (!refused) {
        return std::nullopt;
    }
    switch (*refused) {
        case RefusedKey::PrimaryMouseButton:
            return "The left and right mouse buttons cannot be hotkeys.";
        case RefusedKey::NotOnThisSystem:
            // The one key the table lacks on a system.
            return system == KeySystem::Windows ? "The microphone-mute key is not available on Windows."
                                                : "The microphone-mute key is not available here.";
    }
    return std::nullopt;
}

}  // namespace tarvik::ui
