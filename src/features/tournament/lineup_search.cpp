/*
 * Carries one lineup search from page state to display text. The target becomes field rows,
 * search_query stamps them together with the pool, locked keys and format, and capture_search
 * resolves the keys to decks inside a job. run_search works from that job without touching the
 * page state, and its plain Value is joined with the state again in result_rows to show deck
 * names. The job's atomic cancel flag stays shared with the caller during the run.
 */
#include "features/tournament/lineup_search.h"

#include <cstdio>
#include <utility>

#include "base/text.h"

namespace lorvane::tournament {
namespace {

Value search_key_tuple(const std::vector<std::string>& keys) {
    Value::Items items;
    items.reserve(keys.size());
    for (const std::string& key : keys) items.emplace_back(key);
    return Value::tuple(std::move(items));
}

// Scales a fraction to percent before formatting: 0.523 with "%.1f" gives 52.3, then the sign is
// appended. The format must take exactly one double.
std::string search_percent(double value, const char* format) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value * 100.0);
    std::string text(buffer);
    text.append("%");
    return text;
}

// A value that is neither int nor double reads as 0.0, so a malformed figure shows as zero percent
// and its row is kept.
double search_number(const Value& value) {
    if (value.is_int()) return static_cast<double>(value.as_int());
    return value.is_double() ? value.as_double() : 0.0;
}

}  // namespace

std::vector<LabFieldRow> search_field(std::string_view target, const LabState& state) {
    if (target == TARGET_FIELD) return state.field;
    // A single row of weight 1, so the engine sees an opponent lineup as a field of one.
    return {LabFieldRow{state.opponents, 1}};
}

std::shared_ptr<const runtime::PageQuery> search_query(const std::vector<std::string>& pool,
                                                       const std::vector<LabFieldRow>& field,
                                                       const std::vector<std::string>& locked,
                                                       std::string_view format_key) {
    Value::Items rows;
    rows.reserve(field.size());
    // The weight is part of the pair, so changing only a row's weight gives a different query.
    for (const LabFieldRow& row : field) rows.push_back(Value::tuple({search_key_tuple(row.keys), row.weight}));
    return runtime::PageQuery::make({{"pool", search_key_tuple(pool)},
                                     {"field", Value::tuple(std::move(rows))},
                                     {"locked", search_key_tuple(locked)},
                                     {"format", Value(format_key)}});
}

Lineup lineup_decks(const std::vector<std::string>& keys, const LabState& state) {
    Lineup decks;
    decks.reserve(keys.size());
    for (const std::string& key : keys) {
        // A key without a current deck is dropped, so the result can be shorter than the keys and
        // positions need not match.
        if (const Deck* deck = state.deck(key)) decks.push_back(*deck);
    }
    return decks;
}

SearchJob capture_search(const LabState& state, const std::vector<std::string>& pool,
                         const std::vector<LabFieldRow>& field, const std::vector<std::string>& locked,
                         std::shared_ptr<std::atomic<bool>> cancel) {
    // The initialisers follow SearchJob's member order; the empty braces hold the field's place
    // until the loop below fills it.
    SearchJob job{state.matrix, lineup_decks(pool, state), {}, lineup_decks(locked, state), state.format_key,
                  std::move(cancel)};
    job.field.reserve(field.size());
    for (const LabFieldRow& row : field) {
        job.field.push_back(FieldRow{lineup_decks(row.keys, state), static_cast<double>(row.weight)});
    }
    return job;
}

Value run_search(const SearchJob& job, const ProgressCallback& progress) {
    const std::shared_ptr<std::atomic<bool>> flag = job.cancel;
    // The lambda holds its own reference to the flag, and a null flag means the run cannot be
    // cancelled. The acquire load lets another thread set the flag while the engine runs.
    Conquest engine(job.matrix, [flag] { return flag && flag->load(std::memory_order_acquire); });
    ProgressCallback forward;
    if (progress) {
        // Capturing progress by reference is enough because the engine is local and generate
        // returns before the caller's callback can go away. Without a callback, forward stays
        // empty.
        forward = [&progress, flag](std::int64_t done, std::int64_t total) {
            if (!flag || !flag->load(std::memory_order_acquire)) progress(done, total);
        };
    }
    return engine.generate(job.pool, job.field, job.format_key, job.locked, SEARCH_ROW_LIMIT, forward).to_value();
}

std::string progress_text(std::int64_t done, std::int64_t total) {
    std::string text("Comparing lineups\u2026 ");
    text.append(thousands(done)).append(" / ").append(thousands(total));
    return text;
}

std::vector<SearchResultRow> result_rows(const Value& generation, const LabState& state) {
    std::vector<SearchResultRow> rows;
    // A result that is no map, or has no sequence under "rows", gives an empty table.
    const Value* list = generation.is_map() ? generation.find("rows") : nullptr;
    if (list == nullptr || !list->is_sequence()) return rows;
    for (const Value& row : list->items()) {
        if (!row.is_map()) continue;
        SearchResultRow shown;
        const Value& lineup = row["lineup"];
        if (lineup.is_sequence()) {
            for (const Value& key : lineup.items()) {
                if (!key.is_string()) continue;
                // Tests the keys, not the text, and so must run before this key is pushed; a deck
                // with an empty name still gets its separator.
                if (!shown.keys.empty()) shown.lineup.append("  /  ");
                const Deck* deck = state.deck(key.as_string());
                shown.lineup.append(deck != nullptr ? deck->name : key.as_string());
                shown.keys.push_back(key.as_string());
            }
        }
        shown.score = search_percent(search_number(row["score"]), "%.1f");
        shown.floor = search_percent(search_number(row["floor"]), "%.1f");
        shown.coverage = search_percent(search_number(row["coverage"]), "%.0f");
        rows.push_back(std::move(shown));
    }
    return rows;
}

std::string completion_text(std::int64_t evaluated, std::int64_t field_size, std::int64_t shown) {
    std::string text("Compared all ");
    text.append(thousands(evaluated))
        .append(" valid lineups against ")
        .append(std::to_string(field_size))
        .append(" opponent lineup(s). Top ")
        .append(std::to_string(shown))
        .append(" shown.");
    return text;
}

}  // namespace lorvane::tournament
