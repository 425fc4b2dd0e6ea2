/*
 * Assembles the ledger for one selection out of a snapshot and, for a player, that player's
 * records. ledger_view checks the keys, reads rows and exact lists, fetches the published
 * affinities through the AffinityCache and finally builds the summary from the rows and labels.
 * catalog_request works from the raw voting rows instead, and comparison_rows prepares the rows
 * from which window_comparison picks one pair. The only state kept between calls is in the
 * caller's AffinityCache, so passing the same one each time saves recomputation.
 */
#include "features/catalog/ledger/ledger_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "base/error.h"
#include "engine/catalog/exact_list_identity.h"
#include "features/catalog/ledger/rank_memory.h"

namespace lorvane::catalog {

namespace {

// A voting id as the names map keys it: integers in decimal, text as it is.
std::string ledger_id_text(const Value& id) {
    if (id.is_int()) return std::to_string(id.as_int());
    if (id.is_string()) return id.as_string();
    // An id of any other kind becomes the empty text and is then looked up like any other key.
    return {};
}

// A population as a whole number: an integer, an integral real or the
// decimal text of one (surrounding blanks allowed); nothing otherwise.
std::optional<std::int64_t> ledger_whole_number(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_double()) {
        const double real = value.as_double();
        // The cast to a 64-bit integer is undefined for values out of range, so infinities, NaN
        // and anything beyond 9.0e18, just under the type's limit, are turned away first. 1200.0
        // passes, 1200.5 does not.
        if (!std::isfinite(real) || std::floor(real) != real || std::fabs(real) > 9.0e18) return std::nullopt;
        return static_cast<std::int64_t>(real);
    }
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.as_string();
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // std::from_chars accepts a minus sign but no plus, so a plus is stepped over by hand.
    if (*begin == '+') ++begin;
    std::int64_t number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number);
    // Requiring the parse to stop at the end rejects texts such as "12a", and a number too large
    // for the type comes back as an error. " +42 " gives 42.
    if (error != std::errc() || stop != end || begin == end) return std::nullopt;
    return number;
}

// Whether a rank and window pair can be read for the source kind.
bool ledger_keys_known(bool global, std::string_view rank, std::string_view window) {
    // Both source kinds share one set of window keys; only the rank lists differ.
    const auto window_known = std::any_of(engine::recorded::GLOBAL_WINDOWS.begin(),
                                          engine::recorded::GLOBAL_WINDOWS.end(),
                                          [&](const engine::recorded::Choice& choice) { return choice.key == window; });
    if (!window_known) return false;
    const std::span<const engine::recorded::Choice> ranks =
        global ? std::span<const engine::recorded::Choice>(engine::recorded::GLOBAL_RANKS)
               : std::span<const engine::recorded::Choice>(engine::recorded::PLAYER_RANKS);
    // An empty caption is taken to mean that the list does not hold the rank.
    return !rank_caption(ranks, rank).empty();
}

// The labels must be in GLOBAL_WINDOWS order, as they are picked by the index of the matching key.
// An unknown window shows its own key.
std::string ledger_window_caption(const std::array<std::string, 3>& labels, std::string_view window) {
    for (std::size_t i = 0; i < engine::recorded::GLOBAL_WINDOWS.size(); ++i) {
        if (engine::recorded::GLOBAL_WINDOWS[i].key == window) return labels[i];
    }
    return std::string(window);
}

}  // namespace

// The reference points into the cache, and the next call with another snapshot or day overwrites
// what it refers to; copy the allocation to keep it.
const engine::AffinityAllocation& AffinityCache::get(const Value& snapshot, std::chrono::sys_days today) {
    if (day_ && *day_ == today && snapshot_.same(snapshot)) return allocation_;
    // Computed before the snapshot and day are stored: if this throws, the cache still describes
    // the allocation it holds.
    allocation_ = engine::published_affinities(snapshot, today);
    snapshot_ = snapshot;
    day_ = today;
    ++computations_;
    return allocation_;
}

std::vector<std::string> ledger_catalog(const Value& snapshot) {
    std::vector<std::string> names;
    const Value& stored = snapshot["voting"]["names"];
    if (!stored.is_map()) return names;
    for (const auto& [id, name] : stored.as_map()) {
        // Several ids can carry the same name; the first keeps its place and the rest are dropped.
        // Searching the list rather than using a set preserves the stored order.
        if (name.is_string() && std::find(names.begin(), names.end(), name.as_string()) == names.end()) {
            names.push_back(name.as_string());
        }
    }
    return names;
}

LedgerView ledger_view(const Value& snapshot, const LedgerSelection& selection, const PlayerSource* player,
                       std::chrono::sys_days today, AffinityCache& affinities) {
    LedgerView view;
    view.global = selection.source == GLOBAL_SOURCE_KEY;
    view.source_model = history::recorded_source_model(view.global);
    // Only the first and last labels depend on the source; the middle one is the same for both.
    view.period_labels = {view.source_model.first_window, std::string(engine::recorded::GLOBAL_WINDOWS[1].caption),
                          view.source_model.last_window};
    const bool keys_known = ledger_keys_known(view.global, selection.rank, selection.window);

    // Declared out here because the personal affinities below need the same records. It stays
    // empty for Global, for an unknown player and for unknown keys.
    std::vector<Value> records;
    if (view.global) {
        // Unknown keys leave only the rows and lists empty; the catalog, affinities and summary
        // are still filled in.
        if (keys_known) {
            view.rows = engine::global_matchups(snapshot, selection.rank, selection.window);
            view.exact_lists = engine::global_deck_matchups(snapshot, selection.rank, selection.window);
        }
    } else if (player != nullptr && keys_known) {
        // Rows and exact lists are both read from these narrowed records with the same rank, days
        // and date, so they describe the same games.
        records = engine::ledger_player_records(player->records, selection.rank);
        const std::int64_t days = engine::ledger_days(selection.window);
        const std::string_view rank = engine::ledger_rank_filter(selection.rank);
        view.rows = engine::player_matchups(records, "", engine::LEDGER_FORMAT, rank, days, today);
        view.exact_lists = engine::player_deck_matchups(records, rank, days, today);
    }
    view.catalog = ledger_catalog(snapshot);

    // Needed for a player too, since the personal affinities are worked out with the published
    // allocation as input.
    const engine::AffinityAllocation& published = affinities.get(snapshot, today);
    if (view.global) {
        view.published_affinities = published;
    } else {
        view.personal_affinities = engine::player_deck_affinities(snapshot, records, published);
    }
    view.published_enabled = view.global;

    const Value& version = snapshot["data_version"];
    // Text is used as it is and an integer in decimal; null or any other kind shows the dash.
    const std::string version_text = version.is_null() ? std::string(LEDGER_NO_VERSION)
                                     : version.is_string() ? version.as_string()
                                     : version.is_int()    ? std::to_string(version.as_int())
                                                           : std::string(LEDGER_NO_VERSION);
    const std::string rank_text = rank_caption(
        view.global ? std::span<const engine::recorded::Choice>(engine::recorded::GLOBAL_RANKS)
                    : std::span<const engine::recorded::Choice>(engine::recorded::PLAYER_RANKS),
        selection.rank);
    // A rank without a caption is shown by its key, so the summary still names what was selected.
    view.summary = history::recorded_page_summary(
        view.rows, view.global, version_text, rank_text.empty() ? selection.rank : rank_text,
        ledger_window_caption(view.period_labels, selection.window),
        player != nullptr ? std::string_view(player->name) : LEDGER_PLAYER_FALLBACK_NAME);
    return view;
}

std::optional<Value> catalog_request(const Value& snapshot, std::string_view archetype, std::string_view label,
                                     std::string_view rank, std::string_view window) {
    const Value& voting = snapshot["voting"];
    const Value& names = voting["names"];
    const Value& decks = voting["decks"];
    std::vector<std::pair<std::string, std::int64_t>> identities;  // first population of each
    if (names.is_map() && decks.is_sequence()) {
        for (const Value& row : decks.items()) {
            // Fields 1 to 3 are read below, so shorter rows are skipped.
            if (!row.is_sequence() || row.size() < 4) continue;
            const Value::Items& items = row.items();
            const Value* name = names.find(ledger_id_text(items[1]));
            if (name == nullptr || !name->is_string() || name->as_string() != archetype) continue;
            const std::string identity = items[2].is_string() ? engine::deck_identity(items[2].as_string()) : "";
            const std::optional<std::int64_t> population = ledger_whole_number(items[3]);
            // Tested before the identity and duplicate checks, so one unreadable population among
            // this archetype's rows ends the whole request, even without a label. Rows of other
            // archetypes were skipped above and cannot cause this.
            if (!population) return std::nullopt;
            if (identity.empty()) continue;
            const bool seen = std::any_of(identities.begin(), identities.end(),
                                          [&](const auto& known) { return known.first == identity; });
            // A repeated list keeps its first population; later rows neither add to it nor replace
            // it.
            if (!seen) identities.emplace_back(identity, *population);
        }
    }
    // This order gives the lists their numbers: larger population first, equal ones by
    // exact_list_key. Populations 40, 90 and 90 put the two 90s at 1 and 2 and the 40 at 3.
    std::sort(identities.begin(), identities.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return engine::exact_list_key(a.first) < engine::exact_list_key(b.first);
    });
    Value identity;
    if (!label.empty()) {
        for (std::size_t i = 0; i < identities.size(); ++i) {
            // Labels are rebuilt from the position, counted from 1, and compared as text. The
            // right list is found only if the label was numbered in the same order, so a change to
            // the sort above would make labels point to other lists.
            if (engine::exact_list_label(archetype, static_cast<std::int64_t>(i) + 1) == label) {
                identity = Value(identities[i].first);
                break;
            }
        }
        // Reached only with a label, so a null identity here means no match; without a label the
        // null goes into the request on purpose.
        if (identity.is_null()) return std::nullopt;
    }
    return Value::map({{"archetype", Value(archetype)},
                       {"deck_identity", identity},
                       {"rank", Value(rank)},
                       {"window", Value(window)}});
}

std::optional<WindowRows> comparison_rows(const Value& snapshot, std::string_view rank) {
    // The window is a fixed key so that the outcome turns on the rank alone.
    if (!ledger_keys_known(true, rank, "3d")) return std::nullopt;
    WindowRows rows;
    for (std::size_t i = 0; i < engine::recorded::GLOBAL_WINDOWS.size(); ++i) {
        rows[i] = engine::global_matchups(snapshot, rank, engine::recorded::GLOBAL_WINDOWS[i].key);
    }
    return rows;
}

std::vector<history::RecordedTimelinePoint> window_comparison(const std::optional<WindowRows>& rows,
                                                              std::string_view deck, std::string_view opponent) {
    std::vector<history::RecordedTimelinePoint> points;
    if (!rows) return points;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        // One index serves both the rows and COMPARISON_LABELS, so the labels must stay in
        // GLOBAL_WINDOWS order. The zeros remain when no row matches, and the point is added all
        // the same, giving one per window.
        history::RecordedTimelinePoint point{std::string(COMPARISON_LABELS[i]), 0, 0};
        for (const engine::ArchetypeResultRow& row : (*rows)[i]) {
            // Rows have a direction: deck A against B is a different row from B against A. The
            // first match is used.
            if (row.deck == deck && row.opponent == opponent) {
                point.wins = row.wins;
                point.losses = row.losses;
                break;
            }
        }
        points.push_back(std::move(point));
    }
    return points;
}

// Reads the rows of every window again on each call; for many pairs, call comparison_rows once and
// use the other overload.
std::vector<history::RecordedTimelinePoint> window_comparison(const Value& snapshot, std::string_view rank,
                                                              std::string_view deck, std::string_view opponent) {
    return window_comparison(comparison_rows(snapshot, rank), deck, opponent);
}

}  // namespace lorvane::catalog
