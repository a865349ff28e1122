/*
 * Turns a colour name into its RGB value by comparing it with a short table, entry by entry; the
 * match is exact, so "Red" or "lime" throws instead of finding a near one.
 */
#include "ui/color.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvik::ui {

Rgb named_color(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Rgb>, 6> NAMES{{
        {"red", colors::RED},
        {"green", colors::GREEN},
        {"gray", colors::GRAY},
        {"lime green", colors::LIME_GREEN},
        {"black", colors::BLACK},
        {"white", colors::WHITE},
    }};
    for (const auto& [known, rgb] : NAMES) {
        if (known == name) {
            return rgb;
        }
    }
    throw std::invalid_argument("unknown colour \"" + std::string(name) + "\"");
}

}  // namespace tarvik::ui
