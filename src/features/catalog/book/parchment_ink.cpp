/*
 * Measures how well two colours contrast and darkens a colour until it is readable on a
 * background. Channels are converted to linear light and weighted into a luminance, which the
 * contrast ratio and the darkening loop rely on.
 */
#include "features/catalog/book/parchment_ink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lorvane::catalog {
namespace {

double channel(int value) noexcept {
    // Clamping keeps out-of-range channels within the sRGB curve's domain.
    const double c = std::clamp(value, 0, 255) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Rgb c) noexcept { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

double contrast_ratio(Rgb a, Rgb b) noexcept {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the divisor above zero for black; white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb ink_against(Rgb colour, Rgb background, double minimum) noexcept {
    Rgb ink = colour;
    // Each 2% step scales the original colour, so rounding errors do not build up. If even black
    // misses the minimum, black is returned.
    for (int step = 100; step >= 0 && contrast_ratio(ink, background) < minimum; step -= 2) {
        const double f = step / 100.0;
        ink = {static_cast<int>(std::lround(colour.r * f)), static_cast<int>(std::lround(colour.g * f)),
               static_cast<int>(std::lround(colour.b * f))};
    }
    return ink;
}

Rgb parse_rgb(const char* hex) noexcept {
    // The length test comes first so that the six digit reads below stay inside the string.
    if (hex == nullptr || std::strlen(hex) != 7 || hex[0] != '#') return {};
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = hex_digit(hex[i + 1]);
        if (v[i] < 0) return {};
    }
    return {v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
}

}  // namespace lorvane::catalog
