/*
 * Computes pixel positions and texts for the chart from its arguments alone, keeping no state. The
 * rectangles nest: card_rect gives the card, plot_rect cuts the plot out of it, and layout_points
 * puts each timeline point into the plot through point_at. The resulting points are what spline,
 * hit_test and bubble_rect work on. The league text picks the label width and the tick set, so the
 * same league must be passed for one drawing.
 */
#include "features/history/rank_chart_geometry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "contract/timestamps.h"
#include "features/history/field_text.h"

namespace lorvane::history {

namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 12> CHART_MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string chart_two(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
    return buffer;
}

// "05 Mar 2025 · 14:32" of epoch seconds in the zone.
std::string chart_stamp_text(double stamp, const date::time_zone* zone) {
    // Epoch seconds become whole microseconds, rounded down, so a fraction never moves the text to
    // a later minute.
    const auto micros = static_cast<std::int64_t>(std::floor(stamp * 1e6));
    const UtcTime instant{IsoMicroseconds(micros)};
    const LocalTime local = contract::ZonedInstant{instant, zone ? zone : contract::local_time_zone()}.local_time();
    // Rounds down to the local day, so the hours and minutes below stay non-negative before 1970
    // too.
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const auto since_midnight = local - day;
    std::string out = chart_two(static_cast<unsigned>(date.day()));
    out.append(" ");
    out.append(CHART_MONTHS[static_cast<unsigned>(date.month()) - 1]);
    out.append(" ");
    out.append(std::to_string(static_cast<int>(date.year())));
    out.append(" \u00b7 ");
    out.append(chart_two(static_cast<unsigned>(duration_cast<hours>(since_midnight).count())));
    out.append(":");
    out.append(chart_two(static_cast<unsigned>(duration_cast<minutes>(since_midnight).count() % 60)));
    return out;
}

std::string chart_field_or_unknown(const Value& record, std::string_view key) {
    std::string text = field_text(record[key]);
    return text.empty() ? std::string("Unknown") : text;
}

}  // namespace

// The comparison is exact: "legend" in lower case selects the ladder.
bool legend_scale(std::string_view league) noexcept { return league == "Legend"; }

ChartRect card_rect(double width, double height) noexcept { return {1, 1, width - 2, height - 2}; }

double label_column(std::string_view league) noexcept { return legend_scale(league) ? 53 : 90; }

ChartRect plot_rect(const ChartRect& card, std::string_view league) noexcept {
    const double column = label_column(league);
    // The margins follow from the offsets: the width loses 57 beyond the column, 25 on the left
    // and 32 on the right; the height loses 142, 88 above and 54 below. A Legend card 798 wide
    // gives a plot 798 - 53 - 57 = 688 wide.
    return {card.x + column + 25, card.y + 88, card.width - column - 57, card.height - 142};
}

ChartPoint point_at(std::size_t index, std::size_t count, double position, const RankTimeline& timeline,
                    const ChartRect& plot) noexcept {
    // Testing count first keeps the unsigned subtraction from wrapping at 0, and the minimum of 1
    // avoids dividing by zero for a single point.
    const double steps = static_cast<double>(std::max<std::size_t>(1, count > 0 ? count - 1 : 0));
    // The two ends of the scale must differ, since this is the divisor for the height.
    const double span = timeline.scale_worst - timeline.scale_best;
    // Larger positions are worse and lie lower: on a scale from 100 to 200, position 125 sits a
    // quarter of the way down.
    return {plot.x + static_cast<double>(index) / steps * plot.width,
            plot.y + (position - timeline.scale_best) / span * plot.height};
}

std::vector<ChartPoint> layout_points(const RankTimeline& timeline, const ChartRect& plot) {
    std::vector<ChartPoint> out;
    out.reserve(timeline.points.size());
    for (std::size_t i = 0; i < timeline.points.size(); ++i) {
        out.push_back(point_at(i, timeline.points.size(), static_cast<double>(timeline.points[i].position), timeline,
                               plot));
    }
    return out;
}

std::vector<ChartSegment> spline(std::span<const ChartPoint> points) { return shell::monotone_curve(points); }

std::vector<ChartTick> ticks(const RankTimeline& timeline, std::string_view league) {
    std::vector<ChartTick> out;
    if (legend_scale(league)) {
        for (int k = 0; k <= 4; ++k) {
            // Dividing by 4.0 keeps the fraction that integer division would lose: a scale from
            // 100 to 300 gives 100, 150, 200, 250 and 300. The tick keeps the exact value; only
            // its label is rounded.
            const double value = timeline.scale_best + k / 4.0 * (timeline.scale_worst - timeline.scale_best);
            out.push_back({value, "#" + thousands(static_cast<std::int64_t>(std::nearbyint(value)))});
        }
        return out;
    }
    // After the first, each tick is the tenth level of a league: 20 has league index (20 - 1) / 10
    // = 1 and level 10.
    for (const double value : {1.0, 10.0, 20.0, 30.0, 40.0, 50.0}) out.push_back({value, ladder_label(value)});
    return out;
}

ChartRect bubble_rect(const ChartPoint& point, const ChartRect& card) noexcept {
    // 140 is half the bubble's width and 296 is its width plus the 16 pixel gap, so these follow
    // BUBBLE_WIDTH. With a card at x 1, 798 wide, a point at 750 asks for 610 but gets 503, ending
    // at 783.
    const double left = std::max(card.x + 16, std::min(point.x - 140, card.x + card.width - 296));
    // 86 is the bubble's height of 68 plus an 18 pixel gap, the same gap used below the point.
    // With card.y at 1, a point at 150 gives 64, which is under 77, so the bubble moves to 168.
    double top = point.y - 86;
    if (top < card.y + 76) top = point.y + 18;
    return {left, top, BUBBLE_WIDTH, BUBBLE_HEIGHT};
}

std::optional<std::size_t> hit_test(std::span<const ChartPoint> points, const ChartPoint& pointer) {
    std::optional<std::size_t> best;
    // Starting at the radius lets one comparison serve both as the distance limit and as the
    // search for the nearest point.
    double nearest = CHART_HOVER_RADIUS;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double distance = std::hypot(points[i].x - pointer.x, points[i].y - pointer.y);
        if (distance < nearest) {
            nearest = distance;
            best = i;
        }
    }
    return best;
}

BubbleTexts bubble_texts(const RankPoint& point, std::size_t index, std::size_t count, const date::time_zone* zone) {
    BubbleTexts texts;
    texts.result = point.result;
    texts.rank = point.label;
    texts.matchup = chart_field_or_unknown(point.record, "deck");
    texts.matchup.append("  vs  ");
    texts.matchup.append(chart_field_or_unknown(point.record, "opponent"));
    // A stamp of 0 is what record_stamp returns when it could read no time, so the stored text is
    // shown instead of a 1970 date.
    const std::string when = point.stamp == 0.0 ? field_text(point.record["played_at"])
                                                : chart_stamp_text(point.stamp, zone);
    std::string footer = "MATCH " + std::to_string(index + 1);
    footer.append(" OF ");
    footer.append(std::to_string(count));
    footer.append("  \u00b7  ");
    footer.append(when);
    // Upper-casing the joined text also turns the month, "Mar", into "MAR".
    texts.footer = ascii_upper(footer);
    return texts;
}

std::string chart_title(std::string_view league) {
    std::string out = ascii_upper(league);
    out.append(" TRAJECTORY  \u00b7  PER MATCH");
    return out;
}

std::string chart_match_counter(const RankTimeline& timeline, std::string_view league) {
    std::string out = std::to_string(timeline.points.size());
    out.append(" ");
    out.append(ascii_upper(league));
    out.append(" MATCHES");
    return out;
}

std::string chart_win_counter(const RankTimeline& timeline) {
    const auto total = static_cast<std::int64_t>(timeline.points.size());
    std::string out = std::to_string(timeline.wins);
    out.append(" WINS  \u00b7  ");
    // Draws count as non-wins along with losses.
    out.append(std::to_string(total - timeline.wins));
    out.append(" NON-WINS");
    return out;
}

std::string chart_empty_text(std::string_view league) {
    std::string out = "No recorded ";
    // The league goes in as given here, not upper-cased as in the title and the match counter.
    out.append(league);
    out.append(" positions yet");
    return out;
}

std::pair<std::string, std::string> chart_axis_captions(std::size_t count) {
    return {"MATCH 1", "MATCH " + std::to_string(count)};
}

}  // namespace lorvane::history
