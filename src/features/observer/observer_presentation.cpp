/*
 * Formats observation data as captions, table rows, header HTML and local times, and converts the
 * page's control values into an ObserverQuery. The small text helpers feed the larger builders:
 * table rows combine the class, source, count and share captions, and the header joins escaped
 * text with statistics counted from the points. The query builder derives the interval from the
 * duration, so an unsupported duration throws before a query exists. Nothing here keeps state
 * between calls.
 */
#include "features/observer/observer_presentation.h"

#include <array>
#include <charconv>
#include <chrono>

#include <date/tz.h>

#include "base/error.h"
#include "base/text.h"
#include "cards/classes/class_presentation.h"
#include "features/observer/observer_view_model.h"

namespace lorvane::observer {

namespace {

constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Explicit ranges keep the test independent of the locale. Bytes of multibyte UTF-8 characters
// fall outside them and so count as a word break in class_caption.
bool ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Keeps the last two decimal digits, which suits days, hours and minutes: 7 gives "07" and 31
// gives "31".
std::string two_digits(unsigned value) {
    std::string out(2, '0');
    out[0] = static_cast<char>('0' + (value / 10) % 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out;
}

std::string nbsp(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ') {
            out += "&nbsp;";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string class_caption(std::string_view class_key) {
    if (const auto shown = cards::class_display_name(class_key)) return std::string(*shown);
    // Title case for a key without a display name: a letter after a non-letter is raised and a
    // letter after a letter is lowered. "FOO_bar" would become "Foo_Bar", because the underscore
    // resets after_letter.
    std::string out(class_key);
    bool after_letter = false;
    for (char& c : out) {
        if (ascii_letter(c)) {
            if (after_letter) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            } else if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
            after_letter = true;
        } else {
            after_letter = false;
        }
    }
    return out;
}

std::string source_caption(std::string_view tag) {
    if (tag == "active") return "Classified";
    if (tag == "cold") return "Provisional";
    if (tag == "unknown") return "Unknown";
    return std::string(tag);
}

std::string one_decimal(double value) {
    std::array<char, 64> buffer{};
    // to_chars ignores the locale, so the decimal separator stays a point; 12.46 becomes "12.5".
    // It writes no terminating zero, hence the string is cut at result.ptr.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    return std::string(buffer.data(), result.ptr);
}

std::vector<ObserverTableRow> observer_table_rows(const std::vector<ObserverProjectionRow>& rows) {
    std::vector<ObserverTableRow> out;
    out.reserve(rows.size());
    for (const ObserverProjectionRow& row : rows) {
        ObserverTableRow table_row;
        table_row.key = row.key();
        table_row.name = row.name;
        table_row.class_caption = class_caption(row.class_name);
        table_row.count_caption = thousands(row.count);
        table_row.source_caption = source_caption(row.source);
        // The share is printed without scaling, so row.share has to be a percentage already: 12.5
        // gives "12.5%".
        table_row.share_caption = one_decimal(row.share) + "%";
        // The tooltip and the selector caption reuse captions set above, so these lines must stay
        // after those assignments.
        table_row.share_tooltip = table_row.count_caption + " observations \u00b7 " + table_row.source_caption;
        table_row.selector_caption = row.name + " \u00b7 " + table_row.class_caption;
        out.push_back(std::move(table_row));
    }
    return out;
}

// The intervals divide their periods evenly: 86400 / 3600 and 259200 / 10800 give 24 windows,
// 604800 / 21600 gives 28.
std::int64_t observer_graph_interval(std::int64_t duration) {
    switch (duration) {
        case 86400:
            return 3600;
        case 259200:
            return 10800;
        case 604800:
            return 21600;
        default:
            throw ValueError(std::string(UNSUPPORTED_OBSERVATION_PERIOD));
    }
}

ObserverQuery observer_controls_query(const ObserverControls& controls) {
    ObserverQueryFields fields;
    // A list becomes a tuple and other values pass unchanged. The ObserverQuery constructor then
    // checks the rank and throws a ValueError if it is not null, text or a sequence of texts.
    fields.rank = controls.rank.is_list() ? Value::tuple(controls.rank.items()) : controls.rank;
    fields.player_class = controls.player_class;
    fields.region = controls.region;
    fields.source = controls.source;
    fields.duration = controls.duration;
    fields.interval = observer_graph_interval(controls.duration);
    fields.resolution = controls.resolution;
    // Unlike a bad rank, a null or malformed selection does not throw; it leaves the query without
    // a selected archetype.
    fields.selected = ArchetypeKey::from_value(controls.selected);
    return ObserverQuery(std::move(fields));
}

ObserverHeaderModel observer_header_model(const ObserverViewModel* model, const std::vector<ObserverPoint>& points,
                                          std::string_view duration_caption, std::int64_t display_interval,
                                          std::string_view status, std::string_view summary) {
    // An error summary replaces the whole statistics table and has no tooltip. The test is on the
    // opening words, which update_error_text supplies.
    if (summary.starts_with("Unable to")) {
        return {"<span style=\"color:#e4b087\">" + html_escape(summary) + "</span>", std::nullopt};
    }
    const std::int64_t total = model != nullptr ? model->total : 0;
    std::int64_t covered = 0;
    for (const ObserverPoint& point : points) {
        // A window counts as covered when its total is not zero: 28 points of which 3 are empty
        // show "25 / 28".
        if (point.total != 0) ++covered;
    }
    // Without a model the total is 0 and the caller's interval stands in. The division drops part
    // hours, so 10800 seconds show as 3h.
    const std::int64_t hours = (model != nullptr ? model->interval : display_interval) / 3600;
    std::string html = "<table cellspacing=\"7\"><tr>";
    html += "<td><b>" + thousands(total) + "</b><br>observations</td>";
    // Escaping must come first: nbsp inserts entities, and escaping afterwards would turn their
    // ampersands into visible text.
    html += "<td>" + nbsp(html_escape(duration_caption)) + "</td>";
    html += "<td>" + std::to_string(hours) + "h&nbsp;intervals</td>";
    html += "<td><b>" + std::to_string(covered) + "&nbsp;/&nbsp;" + std::to_string(points.size()) +
            "</b><br>intervals&nbsp;covered</td>";
    html += "</tr></table>";
    std::string tooltip(status);
    tooltip += "\n";
    tooltip += summary;
    return {std::move(html), std::move(tooltip)};
}

// The stamp counts seconds since the Unix epoch in UTC and is shifted to the zone, including its
// daylight saving offset at that moment, before day and clock are split. A null zone means the
// computer's local one.
LocalObservationTime local_observation_parts(std::int64_t stamp, const date::time_zone* zone) {
    if (zone == nullptr) zone = contract::local_time_zone();
    const auto zoned = date::make_zoned(zone, date::sys_seconds{std::chrono::seconds{stamp}});
    const date::local_seconds local = zoned.get_local_time();
    // floor rounds towards the past, so the remainder below stays within one day even before 1970:
    // stamp -1 in UTC gives "31 Dec" and "23:59".
    const date::local_days day = date::floor<date::days>(local);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss<std::chrono::seconds> clock{local - day};
    LocalObservationTime out;
    out.day = two_digits(static_cast<unsigned>(ymd.day())) + " " +
              std::string(MONTHS[static_cast<unsigned>(ymd.month()) - 1]);
    out.time = two_digits(static_cast<unsigned>(clock.hours().count())) + ":" +
               two_digits(static_cast<unsigned>(clock.minutes().count()));
    return out;
}

std::string local_observation_time(std::int64_t stamp, const date::time_zone* zone) {
    const LocalObservationTime parts = local_observation_parts(stamp, zone);
    return parts.day + " " + parts.time;
}

}  // namespace lorvane::observer
