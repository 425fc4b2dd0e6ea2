#pragma once

// Where the catalog book's painted pieces lie: the edition spines against
// their 39 px reference, the cover banner against its 1358 x 234 reference,
// the card bubbles, the mana curve, the archetype chips, the edition spine
// list's popup, browsing the archetype selector and the bookmark names.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/catalog/tactical/design_rect.h"

namespace lorvane::catalog {

inline constexpr double SPINE_REFERENCE_HEIGHT = 39;
inline constexpr double COVER_REFERENCE_WIDTH = 1358;
inline constexpr double COVER_REFERENCE_HEIGHT = 234;
inline constexpr int COVER_MIN_HEIGHT = 202;
inline constexpr DesignRect ARCHETYPES_SPINE_REFERENCE{697, 113, 286, 39};
inline constexpr DesignRect EXTENDED_SPINE_REFERENCE{693, 152, 291, 37};
inline constexpr int GRID_COLUMNS = 9;
inline constexpr int CURVE_BUCKETS = 8;

// The spine's lettering area: the rectangle less 58 s on the left, 55 s on
// the right and 3 s at top and bottom, s = height / 39.
[[nodiscard]] DesignRect spine_text_area(const DesignRect& rect) noexcept;
// The edition text up to its first " \u00b7" (all of it without one).
[[nodiscard]] std::string spine_edition_text(std::string_view text);

struct SpineFonts {
    int title_px = 8;
    int edition_px = 8;
    friend bool operator==(const SpineFonts&, const SpineFonts&) = default;
};
// max(8, round(14 s)) and max(8, round(11 s)).
[[nodiscard]] SpineFonts spine_font_px(double scale) noexcept;

// max(202, round(width x 0.175)).
[[nodiscard]] int cover_height(int width) noexcept;
// max(210, int(width x 0.34)).
[[nodiscard]] int cover_text_width(int width) noexcept;

struct CoverSpines {
    PixelRect archetypes;
    // Only while the archetypes spine is attached as well.
    std::optional<PixelRect> extended;
};
// The reference covers the cover (s = max(w / 1358, h / 234)), centred.
[[nodiscard]] CoverSpines cover_spine_rects(int width, int height, bool archetypes_attached = true);

// The bubble's art circle: diameter min(60, width - 14), centred, top 6.
[[nodiscard]] DesignRect card_circle(double width) noexcept;

// The bubble's name on at most two lines: a word joins the current line while
// the line still fits; a word that does not fit opens the second line only
// from a non-empty first line, else it is appended anyway.
[[nodiscard]] std::vector<std::string> bubble_name_lines(const std::vector<std::string>& words,
                                                         const std::function<bool(const std::string&)>& fits);

// The card list: bubbles 94 px high on a grid with a 3 px margin and 2 px
// between rows; a bubble's name takes at most two 12 px lines from 68 px down.
inline constexpr int CARD_BUBBLE_HEIGHT = 94;
inline constexpr int CARD_NAME_TOP = 68;
inline constexpr int CARD_NAME_LINE_HEIGHT = 12;
inline constexpr int CARD_GRID_MARGIN = 3;
inline constexpr int CARD_GRID_ROW_SPACING = 2;
// The page's ruled lines under the card list, top to bottom: one in the gap
// below every row of bubbles, carried on at the same pitch down a list
// `height` px high, so that no card name, on one line or two, rests on a rule.
[[nodiscard]] std::vector<double> card_list_rules(double height);

struct CurveBar {
    // Zero height: no bar is drawn.
    DesignRect bar;
    DesignRect count_box;
    DesignRect label_box;
    std::int64_t count = 0;
    std::string label;
};
struct CurveLayout {
    double baseline = 0;
    double tallest = 0;
    std::array<CurveBar, CURVE_BUCKETS> bars{};
};
[[nodiscard]] CurveLayout mana_curve_bars(const std::array<std::int64_t, CURVE_BUCKETS>& counts, double width,
                                          double height);

using ChipSize = geometry::Size;
struct ChipFlow {
    std::vector<PixelRect> rects;
    int height = 0;
};
// Left to right from (0, 0), 5 px apart; a chip that is not the first of its
// row and would pass the right edge opens a row 4 px below the tallest chip
// of the previous one.
[[nodiscard]] ChipFlow chip_flow(const std::vector<ChipSize>& sizes, int width);
// clamp(advance + 24, 85, 230).
[[nodiscard]] int chip_width(int advance) noexcept;

// The edition spine list's popup (screen coordinates): min(12, rows) rows and
// 12 px, never higher than the available height less 12; 3 px below the
// select, or 3 px above it when the bottom would pass 6 px above the
// available bottom (but not above 6 px below the available top).
[[nodiscard]] PixelRect spine_popup_rect(const PixelRect& select, int rows, int row_height,
                                         const PixelRect& available);

// The row after moving by `step`, wrapping both ways; nothing without rows.
[[nodiscard]] std::optional<int> browse(int row, int step, int count) noexcept;

// The class key in title case with "knight" as " Knight" and "hunter" as
// " Hunter": "Demon Hunter", "Hunter", "Death Knight".
[[nodiscard]] std::string class_bookmark_name(std::string_view key);

// The vote card in dossier form (230 px high): the heading, the name, the
// Final rate and caption, the Final bar, the health line and bar, and the
// three source rows, each a label over its bar. Every row keeps clear of the
// bar above it, and the last bar keeps clear of the card's bottom edge.
inline constexpr double DOSSIER_CARD_HEIGHT = 230;
struct DossierCardRows {
    DesignRect heading;
    DesignRect name;
    DesignRect rate;
    DesignRect caption;
    DesignRect final_bar;
    DesignRect health_label;
    DesignRect health_bar;
    std::array<DesignRect, 3> source_labels{};
    std::array<DesignRect, 3> source_bars{};
};
[[nodiscard]] DossierCardRows dossier_card_rows(double width) noexcept;

}  // namespace lorvane::catalog
