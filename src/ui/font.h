#pragma once

#include <string_view>

namespace tarvik::ui {

// A font request. Sizes are in points; each platform falls back to a face it has when the family is missing.
struct FontSpec {
    std::string_view family;
    int points = 10;
    bool bold = false;
};

inline constexpr std::string_view UI_FONT_FAMILY = "Segoe UI";

// Inner margins between a control's text and its edge, in pixels at 96 DPI.
struct Padding {
    int horizontal = 0;
    int vertical = 0;
};

struct Size {
    int width = 0;
    int height = 0;

    bool operator==(const Size&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;

    bool operator==(const Point&) const = default;
};

struct ScreenInfo {
    Size size;
    double scale = 1.0;
};

}  // namespace tarvik::ui
