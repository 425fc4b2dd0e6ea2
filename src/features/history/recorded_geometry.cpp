/*
 * Computes boxes and points for the recorded-results widgets from plain numbers and models, and
 * packs a table cell's row into a Value map and back. timeline_points places its marks inside a
 * plot rectangle such as timeline_plot returns. hero_compact decides which set of offsets
 * hero_layout should use. The functions share no state and call nothing that draws.
 */
#include "features/history/recorded_geometry.h"

#include <algorithm>
#include <cstdint>

namespace lorvane::history {

// With an area 800 wide from 0, a cursor at x 700 and a panel 200 wide, 720 + 200 passes the edge,
// so the panel flips to 700 - 200 - 16 = 484.
geometry::Point tooltip_position(geometry::Point cursor, geometry::Size panel, geometry::Rect available) {
    int x = cursor.x + 20;
    if (x + panel.width > available.x + available.width) x = cursor.x - panel.width - 16;
    x = std::max(x, available.x);
    int y = cursor.y + 14;
    y = std::min(y, available.y + available.height - panel.height - 8);
    // The top limit comes last so that it wins over the bottom one: a panel taller than the area
    // starts at the area's top and runs over at the bottom.
    y = std::max(y, available.y);
    return {x, y};
}

geometry::RectF timeline_plot(double width, double height) {
    // 62 is the left margin of 42 plus 20 on the right; 40 is the top 13 plus 27 below, which
    // holds the labels that timeline_points puts 7 px under the plot, 18 px high.
    return {42, 13, std::max(1.0, width - 62), std::max(1.0, height - 40)};
}

// Each mark stores the index of its model point. Points without games are skipped, so a mark's
// place in its vector can differ from that index.
TimelineMarks timeline_points(const RecordedTimelineModel& model, const geometry::RectF& plot) {
    TimelineMarks marks;
    marks.daily = model.mode == "daily";
    const std::size_t n = model.points.size();
    if (n == 0) return marks;
    // A daily label that is no date has no stamp; such a timeline is spaced evenly.
    const bool by_day = marks.daily && model.stamps.size() == n;
    // A bar takes 45% of its slot, at most 35 px: ten points on 400 px give 18, four points give
    // 45 and so 35.
    const double bar_width = std::min(35.0, plot.width / static_cast<double>(n) * 0.45);
    const double label_low = plot.x - 15;
    // Labels are 80 px wide, so these limits let one stick out at most 15 px on either side of the
    // plot.
    const double label_high = plot.right() - 65;
    bool has_previous = false;
    std::size_t previous = 0;
    double previous_x = 0;
    double previous_y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const RecordedTimelinePoint& point = model.points[i];
        const std::int64_t games = point.wins + point.losses;
        if (games <= 0) {
            has_previous = false;
            continue;
        }
        double x = 0;
        if (by_day) {
            // A single day has no span to divide by and goes in the middle. Otherwise, with first
            // 10 and last 14, stamp 11 lands a quarter of the way across.
            x = model.first == model.last
                    ? plot.x + plot.width / 2
                    : plot.x + plot.width * static_cast<double>(model.stamps[i] - model.first) /
                                   static_cast<double>(model.last - model.first);
        } else {
            x = plot.x + plot.width * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        }
        // y grows downwards, so 3 wins in 4 games lie 75% of the height above the bottom.
        const double y = plot.bottom() - plot.height * static_cast<double>(point.wins) / static_cast<double>(games);
        if (marks.daily) {
            // by_day has to be tested before the stamps are read, because stamps may hold fewer
            // entries than there are points.
            if (has_previous && by_day && model.stamps[i] - model.stamps[previous] == 1)
                marks.lines.push_back({previous, i, {previous_x, previous_y}, {x, y}});
            marks.dots.push_back({i, {x, y}});
            has_previous = true;
            previous = i;
            previous_x = x;
            previous_y = y;
        } else {
            marks.bars.push_back({i, {x - bar_width / 2, y, bar_width, plot.bottom() - y}});
        }
        // Daily mode labels just the first and last point, and neither when that point has no
        // games, since the loop has then already moved on.
        if (!marks.daily || i == 0 || i + 1 == n) {
            const double left = std::max(label_low, std::min(x - 40, label_high));
            const std::string& text = i < model.labels.size() ? model.labels[i] : point.label;
            marks.labels.push_back({i, {left, plot.bottom() + 7, 80, 18}, text});
        }
    }
    return marks;
}

HeroLayout hero_layout(const geometry::RectF& rect, bool compact) {
    HeroLayout layout;
    layout.column_width = (rect.width - 48) / 4;
    const double left = rect.x + 24;
    layout.title = {left, rect.y + 14, rect.width - 48, 20};
    const double caption_y = compact ? 33 : 42;
    const double value_y = compact ? 49 : 61;
    const double value_h = compact ? 29 : 40;
    const double separator_top = compact ? 34 : 43;
    const double separator_bottom = compact ? 74 : 98;
    for (int i = 0; i < 4; ++i) {
        const double x = left + layout.column_width * i;
        HeroColumnBoxes column;
        column.caption = {x, rect.y + caption_y, layout.column_width - 18, 18};
        column.value = {x, rect.y + value_y, layout.column_width - 18, value_h};
        if (i < 3)
            column.separator = geometry::RectF{x + layout.column_width - 16, rect.y + separator_top, 0,
                                           separator_bottom - separator_top};
        layout.columns.push_back(column);
    }
    layout.bar = {left, rect.bottom() - (compact ? 10 : 18), rect.width - 48, 4};
    return layout;
}

// The two heights lie on either side of hero_compact's limit of 120: 96 is compact, 142 is full.
int hero_height(int top_level_height) noexcept { return top_level_height < 800 ? 96 : 142; }

bool hero_compact(double height) noexcept { return height < 120; }

Value recorded_cell_payload(const std::string& deck, const std::string& opponent,
                            const std::optional<RecordedRow>& row) {
    std::vector<Value::Entry> entries{{"deck", deck}, {"opponent", opponent}};
    if (row) entries.emplace_back("row", row->to_value());
    return Value::map(std::move(entries));
}

std::optional<RecordedRow> recorded_payload_row(const Value& payload) {
    if (!payload.is_map()) return std::nullopt;
    const Value* row = payload.find("row");
    if (row == nullptr || !row->is_map()) return std::nullopt;
    // A missing field or one of another type reads as empty text or 0, so a partial row map still
    // gives a row.
    auto text = [&](const char* key) {
        const Value* field = row->find(key);
        return field != nullptr && field->is_string() ? field->as_string() : std::string();
    };
    auto count = [&](const char* key) -> std::int64_t {
        const Value* field = row->find(key);
        return field != nullptr && field->is_int() ? field->as_int() : 0;
    };
    return RecordedRow{text("deck"),         text("opponent"), count("wins"), count("losses"), count("provisional_games"),
                       count("locally_identified_games")};
}

}  // namespace lorvane::history
