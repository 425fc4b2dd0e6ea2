/*
 * Fits the dossier's reference drawing into a widget and carries its coordinates over to pixels.
 * `dossier_art_rect` yields a rectangle and a scale, `map_reference` places reference rectangles
 * with them, and the text sizes take the same scale.
 */
#include "features/catalog/dossier/manual_geometry.h"

#include <algorithm>

#include "base/geometry.h"
#include "base/rounding.h"

namespace lorvane::catalog {

BookmarkFrame bookmark_frame(bool checked, bool hovered_or_focused) noexcept {
    if (checked) return BookmarkFrame::checked;
    if (hovered_or_focused) return BookmarkFrame::hovered;
    return BookmarkFrame::resting;
}

const std::vector<OutlineStep>& bookmark_outline() {
    static const std::vector<OutlineStep> outline{
        {false, {}, {20, 6}},        {false, {}, {52, 6}},   {false, {}, {65, 0}},
        {false, {}, {79, 6}},        {false, {}, {109, 6}},  {true, {129, 6}, {129, 25}},
        {false, {}, {129, 157}},     {true, {129, 164}, {122, 168}},
        {false, {}, {67, 191}},      {false, {}, {10, 166}}, {true, {1, 164}, {1, 155}},
        {false, {}, {1, 25}},        {true, {1, 6}, {20, 6}},
    };
    return outline;
}

// A step of 39 with a height of 37 leaves a gap of 2 between neighbours; index 1 starts at y 59.
ManualRect dossier_bookmark_rect(int index) noexcept { return {7, 20.0 + 39.0 * index, 61, 37}; }

// The smaller ratio wins, so the whole artwork fits. Spare width all goes to the left, spare
// height is halved: 1000 by 476 gives scale 1 and x 588. A negative size ends at scale 0.
DossierArt dossier_art_rect(double width, double height) noexcept {
    const double scale = std::max(0.0, std::min(width / DOSSIER_REFERENCE_WIDTH, height / DOSSIER_REFERENCE_HEIGHT));
    const double art_width = DOSSIER_REFERENCE_WIDTH * scale;
    const double art_height = DOSSIER_REFERENCE_HEIGHT * scale;
    return {{width - art_width, (height - art_height) / 2.0, art_width, art_height}, scale};
}

ManualPixelRect map_reference(const ManualRect& rect, double left, double top, double scale) noexcept {
    return {
        geometry::rounded(left + rect.x * scale),
        geometry::rounded(top + rect.y * scale),
        geometry::rounded(rect.width * scale),
        geometry::rounded(rect.height * scale),
    };
}

ManualPixelRect map_reference(const ManualRect& rect, const DossierArt& art) noexcept {
    return map_reference(rect, art.rect.x, art.rect.y, art.scale);
}

int search_text_px(double scale) noexcept { return std::max(7, geometry::rounded(10.0 * scale)); }

int heading_text_px(double scale) noexcept { return std::max(8, geometry::rounded(13.0 * scale)); }

int chip_text_px(double scale) noexcept { return std::max(7, geometry::rounded(10.0 * scale)); }

// Below a height of about 358 the floor of 310 decides: 300 would give 260.
int fit_width(int height) noexcept {
    return std::max(310, geometry::rounded(height * DOSSIER_REFERENCE_WIDTH / DOSSIER_REFERENCE_HEIGHT));
}

}  // namespace lorvane::catalog
