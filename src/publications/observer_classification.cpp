/*
 * Filters an artifact down to the rows of identified archetypes and rebuilds what depends on them.
 * Each row is checked, and renamed where its name is automatic, and its count goes into a running
 * total. Meanwhile a map from old to new row positions is filled, which the series pass needs
 * afterwards, because samples refer to rows by position. The recomputed fields are appended to a
 * copy of the original entries and replace the old ones there.
 */
#include "publications/observer_classification.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/text.h"
#include "publications/archetype_labels.h"

namespace lorvane::publications {
namespace {

// Positions of the values inside a row. The highest is 5, which is why a row shorter than 6 values
// is refused before any of them is read.
constexpr std::size_t CLASS = 1;
constexpr std::size_t ARCHETYPE_ID = 2;
constexpr std::size_t STATE = 3;
constexpr std::size_t NAME = 4;
constexpr std::size_t COUNT = 5;

// A value as text for the name rules: text as it is, null as "", anything
// else in its text form.
std::string as_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

// A series index: an integer, or a whole double as the decoder may leave it.
std::optional<std::int64_t> sample_index(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_double()) {
        const double d = value.as_double();
        // Below 2^53 every whole double stands for exactly one integer, so the cast loses nothing:
        // 3.0 gives 3, while 3.5, NaN and infinity give nullopt.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

// The row as kept (renamed when it takes its alias), or nullopt when dropped;
// `count` receives its count.
std::optional<Value> classified_row(const Value& row, std::int64_t& count) {
    if (!row.is_sequence() || (row.size() != 6 && row.size() != 7)) return std::nullopt;
    const Value::Items& values = row.items();
    const Value& state = values[STATE];
    const bool active = state.is_string() && state.as_string() == "active";
    const bool cold = state.is_string() && state.as_string() == "cold";
    std::string name = as_text(values[NAME]);
    Value kept = row;
    // The renaming comes before the name checks below, so a row whose alias comes out empty is
    // dropped there. Cold rows keep their name, even an automatic one.
    if (active && (automatic_name(name) || name == "Archetype #" + as_text(values[ARCHETYPE_ID]))) {
        name = display_name("", as_text(values[CLASS]), values[ARCHETYPE_ID]);
        Value::Items renamed = values;
        renamed[NAME] = name;
        // The rebuilt row stays a list or a tuple, as it was.
        kept = row.is_list() ? Value::list(std::move(renamed)) : Value::tuple(std::move(renamed));
    }
    if (!active && !cold) return std::nullopt;
    const std::string_view trimmed = trim(name);
    if (trimmed.empty() || case_fold(trimmed) == "unknown") return std::nullopt;
    const std::optional<std::int64_t> id = read_int(values[ARCHETYPE_ID]);
    const std::optional<std::int64_t> observed = read_int(values[COUNT]);
    // Both numbers must be readable and positive; `count` is written only for a row that is kept.
    if (!id || !observed || *id <= 0 || *observed <= 0) return std::nullopt;
    count = *observed;
    return kept;
}

}  // namespace

Value classified_observer(const Value& artifact) {
    if (!artifact.is_null() && !artifact.is_map()) throw ValueError(std::string(OBSERVER_ARTIFACT_INVALID));

    Value::Items rows;
    // Old row position to new row position, for kept rows only.
    std::unordered_map<std::int64_t, std::int64_t> new_position;
    std::int64_t total = 0;
    const Value& old_rows = artifact["rows"];
    if (old_rows.is_sequence()) {
        const Value::Items& items = old_rows.items();
        rows.reserve(items.size());
        for (std::size_t position = 0; position < items.size(); ++position) {
            std::int64_t count = 0;
            std::optional<Value> row = classified_row(items[position], count);
            if (!row) continue;
            // Kept counts are positive, so the sum can only overflow upwards; the builtin reports
            // that instead of wrapping.
            if (__builtin_add_overflow(total, count, &total)) throw ValueError(std::string(OBSERVER_COUNTS_OVERFLOW));
            // This has to run before the push_back, while rows.size() is still the index the row
            // will get. With rows 0, 1 and 2 of which 1 is dropped, the map holds 0 to 0 and 2 to
            // 1.
            new_position.emplace(static_cast<std::int64_t>(position), static_cast<std::int64_t>(rows.size()));
            rows.push_back(std::move(*row));
        }
    }

    std::vector<Value::Entry> entries;
    if (artifact.is_map()) entries = artifact.as_map().entries();
    // A repeated key keeps its first position and takes the later value.
    entries.emplace_back("rows", Value::list(std::move(rows)));
    // An artifact without "series" gets none, while a series that is not a sequence is replaced by
    // an empty list.
    if (const Value* series = artifact.find("series")) {
        Value::Items samples;
        if (series->is_sequence()) {
            samples.reserve(series->size());
            for (const Value& sample : series->items()) {
                if (!sample.is_sequence() || sample.size() != 3) continue;
                const std::optional<std::int64_t> index = sample_index(sample.items()[1]);
                if (!index) continue;
                const auto found = new_position.find(*index);
                if (found == new_position.end()) continue;
                // A sample whose row did not move is shared as it is; otherwise it is rebuilt with
                // the new position between its first and third values.
                if (found->first == found->second) {
                    samples.push_back(sample);
                } else {
                    samples.push_back(Value::list({sample.items()[0], found->second, sample.items()[2]}));
                }
            }
        }
        entries.emplace_back("series", Value::list(std::move(samples)));
    }
    entries.emplace_back("total", total);
    entries.emplace_back("unknown", 0);
    return Value::map(std::move(entries));
}

}  // namespace lorvane::publications
