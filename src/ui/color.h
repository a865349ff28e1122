#pragma once

#include <cstdint>
#include <string_view>

namespace tarvik::ui {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

// The named colours of the CSS/X11 table that the interface uses, and its two greys.
namespace colors {
inline constexpr Rgb RED{255, 0, 0};
inline constexpr Rgb GREEN{0, 128, 0};
inline constexpr Rgb GRAY{128, 128, 128};
inline constexpr Rgb LIME_GREEN{50, 205, 50};
inline constexpr Rgb BLACK{0, 0, 0};
inline constexpr Rgb WHITE{255, 255, 255};
inline constexpr Rgb ORANGE{255, 165, 0};             // what the user should know about, on the dark theme
inline constexpr Rgb INFO_TEXT{0x88, 0x88, 0x88};     // #888888
inline constexpr Rgb VERSION_TEXT{0x77, 0x77, 0x77};  // #777777
}  // namespace colors

// "red", "green", "gray", "lime green", "black", "white"; throws std::invalid_argument for any other name.
Rgb named_color(std::string_view name);

}  // namespace tarvik::ui
