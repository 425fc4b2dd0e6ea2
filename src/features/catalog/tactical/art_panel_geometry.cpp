/*
 * Turns widget sizes and matchup values into the rectangles, scales and texts needed to draw the
 * panels, keeping no state between calls. The two frame functions return pieces whose fields line
 * up with the parameters of nine_slice, which cuts such a piece into source and target cells. The
 * matchup card stays in its fixed design units and is fitted by matchup_transform, whereas the
 * archetypes panel's pieces are already in the units of the width and height passed in.
 */
#include "features/catalog/tactical/art_panel_geometry.h"

#include <algorithm>

#include "base/geometry.h"
#include "base/rounding.h"
#include "base/text.h"

namespace lorvane::catalog {

std::array<SliceCell, 8> nine_slice(const DesignRect& source, const DesignRect& target, const Margins& margins,
                                    double scale, double left_crop) {
    // Four cut lines per axis bound three columns and three rows. Source cuts use the plain
    // margins and target cuts the scaled ones, so the corners scale evenly and the middle cells
    // absorb the remaining size. ROW_FRAME_SOURCE with margins of 6 is cut at x = 1196, 1202, 1489
    // and 1495.
    const std::array<double, 4> sx{source.x, source.x + margins.left, source.right() - margins.right, source.right()};
    const std::array<double, 4> sy{source.y, source.y + margins.top, source.bottom() - margins.bottom, source.bottom()};
    const std::array<double, 4> tx{target.x, target.x + margins.left * scale, target.right() - margins.right * scale,
                                   target.right()};
    const std::array<double, 4> ty{target.y, target.y + margins.top * scale, target.bottom() - margins.bottom * scale,
                                   target.bottom()};
    auto cell = [](const std::array<double, 4>& xs, const std::array<double, 4>& ys, std::size_t c, std::size_t r) {
        return DesignRect{xs[c], ys[r], xs[c + 1] - xs[c], ys[r + 1] - ys[r]};
    };
    std::array<SliceCell, 8> cells{};
    std::size_t n = 0;
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            // Skipping the centre leaves exactly eight cells, the size of the array that `n`
            // indexes.
            if (r == 1 && c == 1) continue;
            DesignRect from = cell(sx, sy, c, r);
            // The crop counts from the source's left edge, not from the left margin, and the right
            // cut stays put. With ROW_FRAME_SOURCE, margins of 6 and a crop of 64, the middle
            // source runs from 1260 to 1489, 229 wide instead of 287. Targets and corners are
            // unaffected.
            if (left_crop != 0 && c == 1) {
                from.x = source.x + left_crop;
                from.width = sx[2] - from.x;
            }
            cells[n++] = {from, cell(tx, ty, c, r)};
        }
    }
    return cells;
}

std::array<FramePiece, 2> archetypes_panel_frames(double width, double height) {
    // Above a width of 326 the margins stop growing and only the middles stretch. At width 163, s
    // is 0.5 and the header band becomes {7, 8, 149, 19.5}.
    const double s = std::min(1.0, width / 326.0);
    return {{
        {PANEL_FRAME_SOURCE, {0, 0, width, height}, PANEL_FRAME_MARGINS, s, 0},
        {PANEL_HEADER_SOURCE, {14 * s, 16 * s, width - 28 * s, 39 * s}, BAND_MARGINS, s, 0},
    }};
}

std::array<FramePiece, 3> matchup_card_frames() {
    return {{
        {PANEL_FRAME_SOURCE, {0, 0, CARD_WIDTH, CARD_HEIGHT}, PANEL_FRAME_MARGINS, 1, 0},
        {CARD_HEADER_SOURCE, {16, 19, 299, 54}, BAND_MARGINS, 1, 0},
        {CARD_BODY_SOURCE, {16, 87, 299, 390}, {12, 12, 12, 12}, 1, 0},
    }};
}

MatchupTransform matchup_transform(double width, double height) noexcept {
    // The tighter axis decides, and the floor keeps k positive for an empty widget. At 652 x 479,
    // k is 1, dx is 163 and dy is 0.
    const double k = std::max(1e-9, std::min(width / CARD_WIDTH, height / CARD_HEIGHT));
    return {k, (width - CARD_WIDTH * k) / 2, (height - CARD_HEIGHT * k) / 2};
}

PixelRect published_button_rect(double width, double height) noexcept {
    const MatchupTransform t = matchup_transform(width, height);
    return {geometry::rounded(t.dx + 28 * t.k), geometry::rounded(t.dy + 401 * t.k),
            geometry::rounded(291 * t.k), geometry::rounded(57 * t.k)};
}

int published_text_px(double k) noexcept { return std::max(10, geometry::rounded(17 * k)); }

std::array<CardText, 7> matchup_card_texts(const MatchupCardValues& values) {
    const std::string plain(engine::DOSSIER_LIST_COLOUR);
    // Games are derived from the record, but the rate text arrives ready-made, so the caller must
    // keep it in step with wins and losses.
    const std::int64_t games = values.wins + values.losses;
    std::string games_text = thousands(games);
    games_text.append(" games");
    std::string record = thousands(values.wins);
    record.append(engine::WINS_MARK);
    record.append(thousands(values.losses));
    record.append(engine::LOSSES_MARK);
    return {{
        {"SELECTED MATCHUP", {59, 32, 210, 27}, 18, plain},
        {"VS", {137, 127, 50, 40}, 21, "#efd18b"},
        {values.display_archetype.value_or(std::string(engine::CHOOSE_ARCHETYPE)), {24, 191, 150, 31}, 18, plain},
        {values.selected_opponent.value_or(std::string("No data")), {174, 191, 150, 31}, 18, plain},
        {values.rate.text, {40, 231, 270, 68}, values.comparison_active ? 54 : 58, values.rate.colour},
        {std::move(games_text), {70, 299, 226, 29}, 22, plain},
        {std::move(record), {50, 354, 251, 31}, 21, plain},
    }};
}

ResultsBar results_bar(std::int64_t wins, std::int64_t losses) noexcept {
    ResultsBar bar;
    const std::int64_t games = wins + losses;
    // Without games the default zero width stands and the division is avoided. A 3-1 record gives
    // 258 * 3 / 4 = 193.5.
    if (games > 0) {
        bar.any_games = true;
        bar.green_width = bar.rect.width * static_cast<double>(wins) / static_cast<double>(games);
    }
    return bar;
}

DesignRect row_frame_target(const DesignRect& entry) noexcept { return entry.adjusted(1, 2, -1, -4); }

double row_frame_scale(const DesignRect& target) noexcept { return std::min(1.0, target.height / 53.0); }

PortraitRects portrait_rects(double width, double height) noexcept {
    // Each square's inner edge lies 14 from the middle, leaving exactly the 28-wide "VS" strip. At
    // 300 x 82 the size is 80, with the squares at x = 56 and x = 164.
    const double size = std::min(height - 2, width / 3);
    const double middle = width / 2;
    return {{middle - size - 14, 1, size, size}, {middle + 14, 1, size, size}, {middle - 14, 0, 28, height}};
}

}  // namespace lorvane::catalog
