/*
 * Computes the rectangles of the catalog's painted panels from the sizes passed in, keeping no
 * state. The glass, parchment and bookmark band functions scale fixed reference measurements to
 * the actual size. bookmark_layout instead works in whole pixels and shares the available width
 * between buttons and gaps.
 */
#include "features/shell/catalog_geometry.h"

#include <algorithm>

#include "base/geometry.h"
#include "base/rounding.h"

namespace lorvane::shell {
namespace {

// Plain division truncates toward zero; this rounds down, so -5 over 11 is -1. Negative numerators
// occur when the bar is very narrow.
int catalog_floor_div(int numerator, int denominator) {
    int quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --quotient;
    return quotient;
}

}  // namespace

Rect glass_region(int x, int y, int width, int height, int atlas_width, int atlas_height) {
    const double sx = static_cast<double>(atlas_width) / GLASS_REFERENCE_WIDTH;
    const double sy = static_cast<double>(atlas_height) / GLASS_REFERENCE_HEIGHT;
    // An atlas of 3344x1882 doubles everything, so the parchment region becomes 578, 830, 1720,
    // 952.
    return {geometry::rounded(x * sx), geometry::rounded(y * sy), geometry::rounded(width * sx), geometry::rounded(height * sy)};
}

Rect glass_region(const Rect& reference, int atlas_width, int atlas_height) {
    return glass_region(reference.x, reference.y, reference.width, reference.height, atlas_width, atlas_height);
}

std::vector<BandPair> parchment_bands(double panel_height, double header_top, double header_height,
                                      double artwork_height) {
    if (header_top <= 0) return {};
    const double h = artwork_height;
    const double header_bottom = header_top + header_height;
    // The bottom band is 23 high, but never starts above the header.
    const double b = std::max(header_top, panel_height - 23);
    // The source heights 88, 92, 273 and 23 add up to 476, so the whole artwork is used. The third
    // band absorbs changes in panel height and shrinks to zero when there is no room.
    return {
        {{0, header_top}, {0, h * 88 / 476}},
        {{header_top, header_height}, {h * 88 / 476, h * 92 / 476}},
        {{header_bottom, std::max(0.0, b - header_bottom)}, {h * 180 / 476, h * 273 / 476}},
        {{b, panel_height - b}, {h * 453 / 476, h * 23 / 476}},
    };
}

RectF bookmark_band_rect(double width, double panel_height, double header_top) {
    // A header at 88 gives factor 1, hence a band at 20 that is 64 high.
    const double t = header_top > 0 ? header_top / 88 : panel_height / 476;
    return {width * 20 / 860, 20 * t, width * 820 / 860, 64 * t};
}

RectF parchment_wash(double width, double height) {
    return {0.028 * width, 0.39 * height, 0.944 * width, 0.565 * height};
}

BookmarkLayout bookmark_layout(int width, bool has_period, bool has_rank) {
    const int reserve = has_period ? 400 : 0;
    const int usable = width - reserve;
    BookmarkLayout layout;
    layout.bar = {0, 0, usable, 60};
    if (has_period) layout.period = Rect{width - 180, 24, 155, 32};
    if (has_rank) layout.rank = Rect{width - 400, 24, 215, 32};
    // Buttons are sized first, with 60 held back, and the ten gaps then share what they leave. A
    // usable width of 400 gives buttons of 340 / 11 = 30 and gaps of (400 - 40 - 330) / 10 = 3.
    layout.button.width = std::max(22, std::min(40, catalog_floor_div(usable - 60, 11)));
    layout.spacing = std::max(2, std::min(12, catalog_floor_div(usable - 40 - 11 * layout.button.width, 10)));
    return layout;
}

double spine_cap(double target_width, double target_height, double sheet_width, double sheet_height) {
    const double band_height = sheet_height / 3;
    const double source_cap = 0.17 * sheet_width;
    if (band_height <= 0) return 0.22 * target_width;
    // The source cap is scaled by the band's height ratio to keep its proportions, up to 22% of
    // the target width. A 1000x300 sheet on a 500x50 target gives 170 * 50 / 100 = 85, under the
    // limit of 110.
    return std::min(0.22 * target_width, source_cap * target_height / band_height);
}

}  // namespace lorvane::shell
