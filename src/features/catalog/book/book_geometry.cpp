/*
 * Turns widths, heights and counts into rectangles, font sizes, name lines and wrapped indexes for
 * painting the catalog book. Nothing is stored between calls, so they may come in any order, and
 * each result depends on the arguments and on compile-time constants. Pieces drawn on reference
 * artwork are scaled from it, while the others use fixed pixel margins with lower or upper limits.
 */
#include "features/catalog/book/book_geometry.h"

#include <algorithm>
#include <cmath>

#include "base/geometry.h"
#include "base/rounding.h"
#include "base/text.h"

namespace lorvane::catalog {
namespace {

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, since an empty one matches everywhere and the
// loop would not end.
void book_geometry_replace(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

DesignRect spine_text_area(const DesignRect& rect) noexcept {
    // A spine 78 px high gives s = 2, which trims 116 px on the left, 110 px on the right and 6 px
    // at top and bottom.
    const double s = rect.height / SPINE_REFERENCE_HEIGHT;
    return rect.adjusted(58 * s, 3 * s, -55 * s, -3 * s);
}

std::string spine_edition_text(std::string_view text) {
    // The cut falls before the space, so "X · Latest" gives "X" with no trailing blank. A label
    // that itself holds the separator is cut there.
    const std::size_t at = text.find(" \u00b7");
    return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

SpineFonts spine_font_px(double scale) noexcept {
    return {std::max(8, geometry::rounded(14 * scale)), std::max(8, geometry::rounded(11 * scale))};
}

// A width of 1358 gives 238, while 1000 gives 175 and so falls back to 202.
int cover_height(int width) noexcept { return std::max(COVER_MIN_HEIGHT, geometry::rounded(width * 0.175)); }

int cover_text_width(int width) noexcept { return std::max(210, static_cast<int>(width * 0.34)); }

CoverSpines cover_spine_rects(int width, int height, bool archetypes_attached) {
    // Taking the larger ratio leaves no uncovered strip; the other axis overflows and its offset
    // turns negative, cropping both sides equally. At 1000 x 202 the height ratio 0.863 wins and
    // ox is about -86.
    const double s = std::max(width / COVER_REFERENCE_WIDTH, height / COVER_REFERENCE_HEIGHT);
    const double ox = (width - COVER_REFERENCE_WIDTH * s) / 2;
    const double oy = (height - COVER_REFERENCE_HEIGHT * s) / 2;
    const auto place = [&](const DesignRect& r) {
        return PixelRect{geometry::rounded(ox + r.x * s), geometry::rounded(oy + r.y * s),
                         geometry::rounded(r.width * s), geometry::rounded(r.height * s)};
    };
    CoverSpines spines{place(ARCHETYPES_SPINE_REFERENCE), std::nullopt};
    if (archetypes_attached) spines.extended = place(EXTENDED_SPINE_REFERENCE);
    return spines;
}

DesignRect card_circle(double width) noexcept {
    // A bubble 100 px wide gets the full 60 px circle at x = 20; one 60 px wide gets 46 px, which
    // leaves 7 px on each side.
    const double d = std::min(60.0, width - 14);
    return {(width - d) / 2, 6, d, d};
}

std::vector<std::string> bubble_name_lines(const std::vector<std::string>& words,
                                           const std::function<bool(const std::string&)>& fits) {
    std::vector<std::string> lines{std::string()};
    for (const std::string& word : words) {
        std::string& line = lines.back();
        const std::string candidate = line.empty() ? word : line + " " + word;
        // An empty line takes its word even when too wide, since words are never split, and the
        // second line takes all that remains, so a third never opens. If no two words fit
        // together, A B C becomes "A" and "B C".
        if (fits(candidate) || line.empty() || lines.size() > 1) {
            line = candidate;
        } else {
            lines.push_back(word);
        }
    }
    // No words, or only empty ones, leave the starting line blank; returning no lines spares
    // callers a blank one.
    if (lines.size() == 1 && lines.front().empty()) lines.clear();
    return lines;
}

CurveLayout mana_curve_bars(const std::array<std::int64_t, CURVE_BUCKETS>& counts, double width, double height) {
    CurveLayout layout;
    const double step = width / CURVE_BUCKETS;
    // The 18 px below the baseline hold the 2 px gap and the 16 px label box.
    layout.baseline = height - 18;
    layout.tallest = layout.baseline - 19;
    // The floor of 1 keeps the division below defined when no count is positive.
    const std::int64_t largest = std::max<std::int64_t>(1, *std::max_element(counts.begin(), counts.end()));
    for (int i = 0; i < CURVE_BUCKETS; ++i) {
        CurveBar& bar = layout.bars[static_cast<std::size_t>(i)];
        bar.count = counts[static_cast<std::size_t>(i)];
        // Heights are relative to the largest count: with height 137, tallest is 100, so 5 out of
        // a largest 20 gives 25 px. A negative count draws as zero but stays unchanged in
        // bar.count.
        const double h = layout.tallest * static_cast<double>(std::max<std::int64_t>(0, bar.count)) /
                         static_cast<double>(largest);
        const double x = i * step + 7;
        bar.bar = {x, layout.baseline - h, h > 0 ? std::max(2.0, step - 14) : 0, h};
        bar.count_box = {x, layout.baseline - h - 1 - 20, step - 14, 20};
        bar.label_box = {x, layout.baseline + 2, step - 14, 16};
        bar.label = i == CURVE_BUCKETS - 1 ? "7+" : std::to_string(i);
    }
    return layout;
}

ChipFlow chip_flow(const std::vector<ChipSize>& sizes, int width) {
    ChipFlow flow;
    int x = 0;
    int y = 0;
    int row_height = 0;
    bool first = true;
    for (const ChipSize& size : sizes) {
        // After a wrap the chip is placed without a second test, so one wider than the row
        // overflows it instead of wrapping forever. With width 200, three 90 x 20 chips land at
        // (0, 0), (95, 0) and (0, 24), for a height of 44.
        if (!first && x + size.width > width) {
            y += row_height + 4;
            x = 0;
            row_height = 0;
        }
        flow.rects.push_back({x, y, size.width, size.height});
        x += size.width + 5;
        row_height = std::max(row_height, size.height);
        first = false;
    }
    flow.height = flow.rects.empty() ? 0 : y + row_height;
    return flow;
}

int chip_width(int advance) noexcept { return std::clamp(advance + 24, 85, 230); }

PixelRect spine_popup_rect(const PixelRect& select, int rows, int row_height, const PixelRect& available) {
    int height = std::min(12, std::max(0, rows)) * row_height + 12;
    // This limit lets a popup moved to 6 px below the available top still end 6 px above the
    // bottom, provided the available height is at least 12.
    height = std::max(0, std::min(height, available.height - 12));
    int y = select.y + select.height + 3;
    if (y + height > available.y + available.height - 6) {
        // When neither side has room, the top limit wins and the popup may overlap the select.
        y = std::max(select.y - 3 - height, available.y + 6);
    }
    return {select.x, y, select.width, height};
}

std::optional<int> browse(int row, int step, int count) noexcept {
    if (count <= 0) return std::nullopt;
    // The remainder takes the sign of the dividend, so row 0 with step -1 of 5 gives -1, which the
    // next line turns into 4.
    const int moved = (row + step) % count;
    return moved < 0 ? moved + count : moved;
}

std::string class_bookmark_name(std::string_view key) {
    std::string name = title_case(key);
    // The search is case-sensitive and runs after title casing, so only a word inside the name
    // matches: "Demonhunter" gains its space, while "Hunter" starts with a capital and stays as it
    // is.
    book_geometry_replace(name, "knight", " Knight");
    book_geometry_replace(name, "hunter", " Hunter");
    return name;
}

std::vector<double> card_list_rules(double height) {
    std::vector<double> rules;
    constexpr double pitch = CARD_BUBBLE_HEIGHT + CARD_GRID_ROW_SPACING;
    // The first gap spans 97 to 99, so its rule lies at 98 and the next at 194. A list 194 px high
    // gets only the first, because a rule must lie at least 1 px above the bottom.
    constexpr double first = CARD_GRID_MARGIN + CARD_BUBBLE_HEIGHT + CARD_GRID_ROW_SPACING / 2.0;
    for (double y = first; y <= height - 1; y += pitch) rules.push_back(y);
    return rules;
}

DossierCardRows dossier_card_rows(double width) noexcept {
    DossierCardRows rows;
    const double inner = width - 32;
    rows.heading = {16, 8, inner, 14};
    rows.name = {16, 22, width - 160, 26};
    // The name ends at width - 144, leaving 8 px before the rate, whose right edge shares the 16
    // px margin of the full-width rows.
    rows.rate = {width - 136, 16, 120, 38};
    rows.caption = {16, 50, 120, 14};
    rows.final_bar = {16, 66, inner, 17};
    rows.health_label = {16, 88, inner, 16};
    rows.health_bar = {16, 106, inner, 5};
    for (std::size_t i = 0; i < 3; ++i) {
        // The labels start at 118, 153 and 188; the last bar runs from 204 to 218, 12 px above the
        // card's bottom edge.
        const double y = 118 + 35 * static_cast<double>(i);
        rows.source_labels[i] = {16, y, inner, 14};
        rows.source_bars[i] = {16, y + 16, inner, 14};
    }
    return rows;
}

}  // namespace lorvane::catalog
