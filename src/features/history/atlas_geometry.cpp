/*
 * Places the parts of the history views by arithmetic on the sizes passed in, with nothing kept
 * between calls. The functions are independent of each other, apart from summary_layout, which
 * builds each column through summary_cell. Those that split or scale an image return source and
 * target rectangles, so the painter only has to copy one onto the other.
 */
#include "features/history/atlas_geometry.h"

#include <algorithm>

#include "base/geometry.h"
#include "base/rounding.h"

namespace lorvane::history {

std::vector<PlateSlice> plate_slices(const AtlasRect& rect, int image_w, int image_h, double cap) {
    std::vector<PlateSlice> slices;
    if (image_w <= 0 || image_h <= 0 || rect.empty()) return slices;
    // With a cap of 14, a rect 20 wide and an image 100 wide, each end is 10 pixels and nothing is
    // left for the middle. The outer max turns a negative cap into 0, which leaves only the middle
    // slice.
    const double end = std::max(0.0, std::min({cap, rect.width / 2, image_w / 2.0}));
    const double h = image_h;
    // Each end has the same width in source and target, so it keeps its horizontal scale and only
    // the middle is stretched sideways.
    const PlateSlice all[3] = {
        {{0, 0, end, h}, {rect.x, rect.y, end, rect.height}},
        {{end, 0, image_w - 2 * end, h}, {rect.x + end, rect.y, rect.width - 2 * end, rect.height}},
        {{image_w - end, 0, end, h}, {rect.x + rect.width - end, rect.y, end, rect.height}},
    };
    for (const PlateSlice& slice : all) {
        if (slice.target.width > 0 && slice.source.width > 0) slices.push_back(slice);
    }
    return slices;
}

std::array<FramePiece, 8> frame_pieces(const AtlasRect& rect) {
    const double w = std::max(0.0, rect.width);
    const double h = std::max(0.0, rect.height);
    // A frame 100 wide and 10 high gets corners of 5, horizontal edges 90 long and vertical edges
    // of length 0; those pieces are still returned, as the result has a fixed size.
    const double c = std::min({12.0, w / 2, h / 2});
    constexpr double edge = 4;
    const double across = std::max(0.0, w - 2 * c);
    const double down = std::max(0.0, h - 2 * c);
    const double x = rect.x;
    const double y = rect.y;
    return {{
        {FRAME_PIECE_NAMES[0], {x, y, c, c}},
        {FRAME_PIECE_NAMES[1], {x + w - c, y, c, c}},
        {FRAME_PIECE_NAMES[2], {x, y + h - c, c, c}},
        {FRAME_PIECE_NAMES[3], {x + w - c, y + h - c, c, c}},
        {FRAME_PIECE_NAMES[4], {x + c, y, across, edge}},
        {FRAME_PIECE_NAMES[5], {x + c, y + h - edge, across, edge}},
        {FRAME_PIECE_NAMES[6], {x, y + c, edge, down}},
        {FRAME_PIECE_NAMES[7], {x + w - edge, y + c, edge, down}},
    }};
}

namespace {

shell::Rect summary_cell(double x, double y, double width, double height) {
    // The fractions come from halving an odd extra width. y and height are simply cut to int, and
    // the callers pass whole numbers for them.
    return {geometry::rounded(x), static_cast<int>(y),
            static_cast<int>(std::max<std::int64_t>(1, round_half_even(width))), static_cast<int>(height)};
}

}  // namespace

SummaryLayout summary_layout(int width) {
    const double extra = width - SUMMARY_REFERENCE_WIDTH;
    // The two deck columns share the extra width. At 956 the extra is 100: own_deck grows to 263,
    // versus moves to 285, opponent starts at 325 with width 250, and the columns after it move by
    // the full 100.
    const double half = extra / 2;
    SummaryLayout out;
    out.extra = width - SUMMARY_REFERENCE_WIDTH;
    out.own_deck = summary_cell(12, 0, 213 + half, 52);
    out.versus = summary_cell(235 + half, 16, 26, 25);
    out.opponent = summary_cell(275 + half, 0, 200 + half, 52);
    out.badge = summary_cell(495 + extra, 12, 28, 32);
    out.rank = summary_cell(530 + extra, 13, 84, 32);
    out.region = summary_cell(629 + extra, 15, 45, 28);
    out.time = summary_cell(696 + extra, 16, 45, 25);
    out.result = summary_cell(759 + extra, 17, 51, 25);
    out.chevron = summary_cell(823 + extra, 16, 31, 28);
    out.separators = {475 + extra, 612 + extra, 681 + extra, 743 + extra};
    return out;
}

DeckIdentityLayout deck_identity_layout(int width) {
    // Below a width of 82 the text keeps its 30 pixels and runs past the column.
    const int text = std::max(30, width - 52);
    return {{0, 10, 40, 40}, {52, 2, text, 12}, {52, 15, text, 22}, {52, 35, text, 17}};
}

StripGeometry strip_geometry(double width, std::size_t cards) {
    StripGeometry out;
    // The check avoids dividing by zero for a single card. At width 400, 10 cards reach the limit
    // of 38, while 30 cards get 356 / 29, about 12.3, and overlap.
    if (cards > 1) out.step = std::clamp((width - out.diameter - 8) / static_cast<double>(cards - 1), 1.0, 38.0);
    return out;
}

shell::Rect stamp_rect(const shell::Rect& cell) {
    return {cell.x + cell.width / 2 - STAMP_WIDTH / 2, cell.y + cell.height / 2 - STAMP_HEIGHT / 2, STAMP_WIDTH,
            STAMP_HEIGHT};
}

ArtPlacement hero_band(double image_w, double image_h, double widget_w, double widget_h) {
    const AtlasRect band{0, image_h * 0.22, image_w, image_h * 0.54};
    if (band.empty()) return {band, {}};
    // The larger scale covers the widget, and the overflow is cut on the left. A 1000 x 500 image
    // in a 500 x 270 widget has a 270 high band, scale 1 and a target x of -500.
    const double scale = std::max(widget_w / band.width, widget_h / band.height);
    const double w = band.width * scale;
    const double h = band.height * scale;
    return {band, {widget_w - w, (widget_h - h) / 2, w, h}};
}

ArtPlacement journal_hero_art(double image_w, double image_h, double widget_w, double widget_h) {
    const AtlasRect whole{0, 0, image_w, image_h};
    if (image_w <= 0 || image_h <= 0) return {whole, {}};
    // The smaller scale shows the whole picture and can leave free space on the left, or above and
    // below.
    const double scale = std::min(widget_w / image_w, widget_h / image_h);
    const double w = image_w * scale;
    const double h = image_h * scale;
    return {whole, {widget_w - w, (widget_h - h) / 2, w, h}};
}

AtlasRect day_volume_art(double image_w, double image_h) {
    return {image_w * 0.3, image_h * 0.3, image_w * 0.4, image_h * 0.4};
}

}  // namespace lorvane::history
