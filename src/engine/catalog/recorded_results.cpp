/*
 * Sums wins and losses per archetype pairing from two sources: the count blocks of a published
 * snapshot, and a player's own match records. Snapshot rows are picked by rank cohort and window,
 * while player records pass through one shared aggregation that judges evidence, removes
 * duplicates, filters and adds up. Both sources can also be split by exact list, with labels in
 * the same form. The ledger functions at the end translate rank and window keys into the arguments
 * of that aggregation. Sums are checked for overflow, and a row or record that would not fit is
 * skipped.
 */
#include "engine/catalog/recorded_results.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "cards/classifier/classification_evidence.h"
#include "engine/catalog/exact_list_identity.h"
#include "engine/estimation/evidence_selection.h"
#include "publications/deck_anchors.h"
#include "store/records/domain.h"

namespace lorvane::engine {

namespace {

using WinLossPair = std::pair<std::int64_t, std::int64_t>;

[[nodiscard]] bool known_key(std::span<const recorded::Choice> table, std::string_view key) {
    return std::any_of(table.begin(), table.end(), [&](const recorded::Choice& c) { return c.key == key; });
}

// Callers use nullptr to tell an unknown rank: the matchup and cohort functions throw on it, the
// exact-list function answers with an empty result.
[[nodiscard]] const recorded::RankCohorts* rank_entry(std::string_view rank_key) {
    for (const recorded::RankCohorts& entry : recorded::RANK_COHORTS) {
        if (entry.rank == rank_key) return &entry;
    }
    return nullptr;
}

// The voting payload of a five-v1 snapshot, else nullptr.
[[nodiscard]] const Value* results_five_v1_payload(const Value& snapshot) {
    const Value* payload = snapshot.find("voting");
    if (payload == nullptr || !payload->is_map()) return nullptr;
    // A payload with any other cohort scheme is treated like no payload, since the rows are later
    // looked up by the cohort names of this one.
    if ((*payload)["rank_cohorts"] != Value(recorded::FIVE_V1)) return nullptr;
    return payload;
}

// The text under which an index is named.
[[nodiscard]] std::string index_text(const Value& index) { return index.is_container() ? std::string() : text_form(index); }

// The name of an index in `names`, nullptr when it has none.
[[nodiscard]] const std::string* name_of(const Value& names, const Value& index) {
    // Containers and null are refused before the lookup, so that their text form can never match a
    // key by chance.
    if (index.is_container() || index.is_null()) return nullptr;
    const Value* name = names.find(text_form(index));
    if (name == nullptr || !name->is_string()) return nullptr;
    return &name->as_string();
}

// The wins and losses of a count row: non-negative integers with games.
[[nodiscard]] std::optional<WinLossPair> row_counts(const Value& row) {
    // Columns 0 and 1 are the two sides of the pairing and 2 and 3 the counts; longer rows are
    // accepted and the rest ignored. Callers read columns 0 and 1 only after this check has
    // passed.
    if (!row.is_sequence() || row.size() < 4) return std::nullopt;
    const Value& wins = row.at(2);
    const Value& losses = row.at(3);
    if (!wins.is_int() || !losses.is_int()) return std::nullopt;
    const std::int64_t w = wins.as_int();
    const std::int64_t l = losses.as_int();
    if (w < 0 || l < 0) return std::nullopt;
    std::int64_t games = 0;
    // A row of 0-0 is refused as well as one whose sum overflows, so an accepted pair has at least
    // one game.
    if (__builtin_add_overflow(w, l, &games) || games <= 0) return std::nullopt;
    return WinLossPair{w, l};
}

// Adds the counts to the total when the sum of each part and of the games
// fits; answers whether it did.
[[nodiscard]] bool fits_sum(const WinLossPair& total, const WinLossPair& add) {
    // The sums go into locals and the total stays untouched; the caller applies them with add_to
    // after a true answer.
    std::int64_t w = 0;
    std::int64_t l = 0;
    std::int64_t g = 0;
    return !__builtin_add_overflow(total.first, add.first, &w) && !__builtin_add_overflow(total.second, add.second, &l) &&
           !__builtin_add_overflow(w, l, &g);
}

// Unchecked on purpose of speed or not, the addition relies on fits_sum having answered true for
// the same two arguments.
void add_to(WinLossPair& total, const WinLossPair& add) {
    total.first += add.first;
    total.second += add.second;
}

// The rows of a block kind ("a" or "d") of one cohort, empty when absent.
[[nodiscard]] const Value::Items* block_rows(const Value& window, std::string_view cohort, std::string_view kind) {
    // A missing cohort, a block that is not a map and rows that are not a sequence all give
    // nullptr, and the callers then go on to the next cohort.
    const Value* block = window.find(cohort);
    if (block == nullptr || !block->is_map()) return nullptr;
    const Value* rows = block->find(kind);
    if (rows == nullptr || !rows->is_sequence()) return nullptr;
    return &rows->items();
}

// Null becomes the empty text here, so a missing name can be recognised with empty().
[[nodiscard]] std::string results_record_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

// Multiplying the first hash makes the order of the pair matter. Both values must be hashable,
// which aggregate checks before it touches the set.
struct ValuePairHash {
    std::size_t operator()(const std::pair<Value, Value>& pair) const {
        return pair.first.hash() * 1000003u ^ pair.second.hash();
    }
};

// Trimming and case folding come first, so " UNKNOWN " and a missing opponent are both
// unidentified.
[[nodiscard]] bool unidentified_opponent(const Value& opponent) {
    const std::string folded = case_fold(trim(results_record_text(opponent)));
    return folded.empty() || folded == "unknown" || folded == "unidentified deck";
}

// Keeps the calendar date and changes only the clock type; no time zone offset is applied.
[[nodiscard]] std::chrono::sys_days as_sys(std::chrono::local_days day) {
    return std::chrono::sys_days{day.time_since_epoch()};
}

[[nodiscard]] const EvidenceRule& store_evidence() {
    static const EvidenceRule rule = [](const Value& record) { return store::classification_evidence(record); };
    return rule;
}

[[nodiscard]] const OwnResultRule& store_own_result() {
    static const OwnResultRule rule = [](const Value& record) { return store::recorded_own_result(record); };
    return rule;
}

}  // namespace

// A fraction from 0 to 1, not a percentage: 3 wins and 1 loss give 0.75, and a row without games
// gives 0.
double ArchetypeResultRow::winrate() const noexcept {
    const std::int64_t g = games();
    return g > 0 ? static_cast<double>(wins) / static_cast<double>(g) : 0.0;
}

// "games" and "winrate" are derived at the time of the call, so they agree with the wins and
// losses beside them.
Value ArchetypeResultRow::to_value() const {
    return Value::map({{"deck", deck},
                       {"opponent", opponent},
                       {"wins", wins},
                       {"losses", losses},
                       {"games", games()},
                       {"winrate", winrate()},
                       {"provisional_games", provisional_games},
                       {"locally_identified_games", locally_identified_games}});
}

// The linear search keeps archetypes in the order they were first added, and lists in the order
// they were added within each archetype.
void ExactListResults::add(const std::string& archetype, ExactListRows list) {
    for (Entry& entry : entries_) {
        if (entry.first == archetype) {
            entry.second.push_back(std::move(list));
            return;
        }
    }
    entries_.emplace_back(archetype, std::vector<ExactListRows>{std::move(list)});
}

// The pointer leads into this object, so a later add can invalidate it.
const std::vector<ExactListRows>* ExactListResults::find(std::string_view archetype) const noexcept {
    for (const Entry& entry : entries_) {
        if (entry.first == archetype) return &entry.second;
    }
    return nullptr;
}

std::span<const std::string_view> display_rank_cohorts(std::string_view rank_key) {
    const recorded::RankCohorts* entry = rank_entry(rank_key);
    if (entry == nullptr) throw ValueError(std::string(recorded::UNKNOWN_RANK_OR_WINDOW));
    // The display is cumulative: it starts at the rank's first cohort and takes everything after
    // it in COHORT_ORDER. With an order of X, Y, Z, a rank whose first cohort is Y gets Y and Z.
    // The span views the table itself.
    const auto first = std::find(recorded::COHORT_ORDER.begin(), recorded::COHORT_ORDER.end(), entry->cohorts[0]);
    return {first, recorded::COHORT_ORDER.end()};
}

ResultRows global_matchups(const Value& snapshot, std::string_view rank_key, std::string_view window_key) {
    // Unknown keys are a caller's mistake and throw, while a snapshot without usable data further
    // down gives an empty result.
    if (rank_entry(rank_key) == nullptr || !known_key(recorded::GLOBAL_WINDOWS, window_key)) {
        throw ValueError(std::string(recorded::UNKNOWN_RANK_OR_WINDOW));
    }
    const Value* payload = results_five_v1_payload(snapshot);
    if (payload == nullptr) return {};
    const Value& window = (*payload)["counts"][window_key];
    if (!window.is_map()) return {};
    const Value& names = (*payload)["names"];

    // Both perspectives at once: a row adds its counts to its pair and the
    // swapped counts to the reverse pair, unless either total would overflow.
    std::map<std::pair<std::string, std::string>, WinLossPair> totals;
    for (std::string_view cohort : display_rank_cohorts(rank_key)) {
        const Value::Items* rows = block_rows(window, cohort, "a");
        if (rows == nullptr) continue;
        for (const Value& row : *rows) {
            const std::optional<WinLossPair> counts = row_counts(row);
            if (!counts) continue;
            const std::string* pilot = name_of(names, row.at(0));
            const std::string* opponent = name_of(names, row.at(1));
            if (pilot == nullptr || opponent == nullptr) continue;
            WinLossPair& direct = totals[{*pilot, *opponent}];
            // A mirror pairing is its own reverse, so it is added once as written; adding the
            // swapped counts too would double its games.
            if (*pilot == *opponent) {
                if (fits_sum(direct, *counts)) add_to(direct, *counts);
                continue;
            }
            // Inserting into a std::map leaves references valid, so `direct` still holds after
            // this second lookup.
            WinLossPair& reverse = totals[{*opponent, *pilot}];
            const WinLossPair swapped{counts->second, counts->first};
            // Both directions must fit before either is changed, which keeps them exact mirrors.
            // Rows A-B 6-4 and B-A 3-7 give A-B 13-7 and B-A 7-13.
            if (!fits_sum(direct, *counts) || !fits_sum(reverse, swapped)) continue;
            add_to(direct, *counts);
            add_to(reverse, swapped);
        }
    }
    ResultRows out;
    out.reserve(totals.size());
    for (const auto& [pair, counts] : totals) {
        // The lookups above create zero entries even when the counts then do not fit; those are
        // dropped here.
        if (counts.first + counts.second <= 0) continue;
        out.push_back({.deck = pair.first, .opponent = pair.second, .wins = counts.first, .losses = counts.second});
    }
    return out;
}

ExactListResults global_deck_matchups(const Value& snapshot, std::string_view rank_key, std::string_view window_key) {
    ExactListResults out;
    if (rank_entry(rank_key) == nullptr) return out;
    const Value* payload = results_five_v1_payload(snapshot);
    if (payload == nullptr) return out;
    const PublishedDeckCatalog catalog = published_deck_catalog(*payload);
    const Value& names = (*payload)["names"];
    const Value& window = (*payload)["counts"][window_key];

    // Per deck id: its opponent indexes in order of first occurrence.
    std::unordered_map<std::string, std::vector<std::pair<std::string, WinLossPair>>> by_deck;
    // Every catalog deck gets a slot up front. Count rows of other decks then find none and are
    // skipped, and the at() below cannot miss.
    for (const PublishedDeck& deck : *catalog) by_deck.try_emplace(deck.deck_id);
    if (window.is_map()) {
        for (std::string_view cohort : display_rank_cohorts(rank_key)) {
            const Value::Items* rows = block_rows(window, cohort, "d");
            if (rows == nullptr) continue;
            for (const Value& row : *rows) {
                const std::optional<WinLossPair> counts = row_counts(row);
                if (!counts || row.at(0).is_container()) continue;
                // Deck ids are matched by text against the decimal form in the catalog, so a
                // number written in another form finds no deck.
                const auto deck = by_deck.find(text_form(row.at(0)));
                if (deck == by_deck.end() || name_of(names, row.at(1)) == nullptr) continue;
                const std::string opponent = index_text(row.at(1));
                auto& pairs = deck->second;
                // Opponents are kept apart by index rather than name, so two indexes with the same
                // name stay two rows. The linear search preserves the order of first occurrence.
                auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == opponent; });
                if (it == pairs.end()) {
                    pairs.emplace_back(opponent, *counts);
                } else if (fits_sum(it->second, *counts)) {
                    add_to(it->second, *counts);
                }
            }
        }
    }
    // A deck without counted games still gets its labelled list with no rows, and an unknown
    // window therefore yields empty lists for the whole catalog. The names read here were checked
    // to be strings when the opponent was stored.
    for (const PublishedDeck& deck : *catalog) {
        ExactListRows list{.label = deck.label, .rows = {}};
        for (const auto& [opponent, counts] : by_deck.at(deck.deck_id)) {
            list.rows.push_back({.deck = deck.name,
                                 .opponent = names[opponent].as_string(),
                                 .wins = counts.first,
                                 .losses = counts.second});
        }
        out.add(deck.name, std::move(list));
    }
    return out;
}

// One pass over the records in input order, which matters twice: the first usable record with an
// identity wins, and the first spelling of a name is the one shown. An empty patch, format or rank
// and a `days` of 0 or less each switch their filter off.
ResultRows aggregate(std::span<const Value> records, std::string_view patch, std::string_view format,
                     std::string_view rank, std::int64_t days, std::chrono::sys_days today,
                     const EvidenceRule& evidence, const OwnResultRule& own_result) {
    const std::string wanted_patch = case_fold(trim(patch));
    const bool windowed = days > 0;
    // Today counts as the first day, so 1 means today alone and 3 means today and the two days
    // before. The cap keeps a huge number of days within what the date arithmetic can hold.
    const std::chrono::sys_days first_day = windowed ? today - std::chrono::days(std::min<std::int64_t>(days, 3'000'000) - 1) : today;

    std::unordered_set<std::pair<Value, Value>, ValuePairHash> taken;
    std::unordered_map<std::string, std::string> shown;  // normalized name → first written form
    struct Total {
        std::int64_t wins = 0;
        std::int64_t losses = 0;
        std::int64_t provisional = 0;
        std::int64_t local = 0;
    };
    std::map<std::pair<std::string, std::string>, Total> totals;
    ArchetypeKeys keys;

    for (const Value& record : records) {
        if (!record.is_map()) continue;
        // 1. The evidence kind; an accepted own result against an
        // unidentified opponent counts as recorded.
        std::optional<std::string> kind = evidence(record);
        if (!kind && own_result(record) && unidentified_opponent(record["opponent"])) {
            kind = std::string(cards::EVIDENCE_RECORDED);
        }
        // 2. Identity, deletion and duplicates; the pair is taken before the
        // filters.
        std::pair<Value, Value> identity{record["author_id"], record["id"]};
        // A value that cannot be hashed cannot be tracked in `taken`, so the record is left out
        // rather than risk counting it twice.
        if (!identity.first.hashable() || !identity.second.hashable()) continue;
        if (taken.contains(identity)) continue;
        // These checks come before the insert: a deleted, duplicate or unaccepted record does not
        // claim its identity, and a later usable copy can still count. A record that fails a
        // filter below has claimed it, so a later copy is ignored.
        if (!is_empty_value(record.find("deleted")) || !is_empty_value(record.find("duplicate_of")) || !kind) continue;
        taken.insert(std::move(identity));
        // 3. The filters.
        if (!wanted_patch.empty() && case_fold(results_record_text(record["patch"])) != wanted_patch) continue;
        // Format and rank must be equal as values, case included, unlike the patch, which is
        // compared case-folded.
        if (!format.empty() && record["format"] != Value(format)) continue;
        if (!rank.empty() && record["rank"] != Value(rank)) continue;
        if (windowed) {
            const Value& played_at = record["played_at"];
            // With a window set, a record without a readable date is left out; without one, the
            // date is not looked at.
            if (!played_at.is_string()) continue;
            std::chrono::sys_days played;
            try {
                played = as_sys(parse_iso_date(played_at.as_string()));
            } catch (const Error&) {
                continue;
            }
            // Both ends are inclusive, and a date after today is refused too.
            if (played < first_day || played > today) continue;
        }
        // 4. The counts.
        const std::optional<std::int64_t> wins = read_int(record["wins"]);
        const std::optional<std::int64_t> losses = read_int(record["losses"]);
        // Booleans are refused explicitly, so the result does not depend on whether read_int would
        // take true for 1.
        if (!wins || !losses || *wins < 0 || *losses < 0 || record["wins"].is_bool() || record["losses"].is_bool()) {
            continue;
        }
        // 5. The names.
        std::string deck = results_record_text(record["deck"]);
        std::string opponent = results_record_text(record["opponent"]);
        // Empty and "unidentified deck" opponents are folded into one name, so that they share a
        // single row.
        if (opponent.empty() || case_fold(trim(opponent)) == "unidentified deck") opponent = "Unknown";
        std::string deck_key = keys(Value(deck));
        std::string opponent_key = keys(Value(opponent));
        // Filled before the sums, so each key in `totals` has a written form and the at() calls
        // below succeed.
        shown.try_emplace(deck_key, deck);
        shown.try_emplace(opponent_key, opponent);
        // 6. The sums; a record whose counts would overflow is left out.
        Total& total = totals[{deck_key, opponent_key}];
        // The new sums are built in a copy and stored only at the end, so a record that overflows
        // at any step leaves the total unchanged.
        Total next = total;
        std::int64_t games = 0;
        if (__builtin_add_overflow(*wins, *losses, &games) || __builtin_add_overflow(next.wins, *wins, &next.wins) ||
            __builtin_add_overflow(next.losses, *losses, &next.losses) ||
            __builtin_add_overflow(next.wins, next.losses, &games)) {
            continue;
        }
        // The checks above used `games` as scratch space and left the running total in it, so the
        // record's own count is computed again. It cannot overflow, as that was tested first.
        games = *wins + *losses;
        if (*kind == cards::EVIDENCE_PROVISIONAL && __builtin_add_overflow(next.provisional, games, &next.provisional)) {
            continue;
        }
        if (*kind == cards::EVIDENCE_LOCAL && __builtin_add_overflow(next.local, games, &next.local)) continue;
        total = next;
    }

    ResultRows out;
    for (const auto& [pair, total] : totals) {
        // Drops pairings whose records were all 0-0 or were skipped for overflow.
        if (total.wins + total.losses <= 0) continue;
        out.push_back({.deck = shown.at(pair.first),
                       .opponent = shown.at(pair.second),
                       .wins = total.wins,
                       .losses = total.losses,
                       .provisional_games = total.provisional,
                       .locally_identified_games = total.local});
    }
    return out;
}

ResultRows player_matchups(std::span<const Value> records, std::string_view patch, std::string_view format,
                           std::string_view rank, std::int64_t days, std::optional<std::chrono::sys_days> today) {
    return aggregate(records, patch, format, rank, days, today ? *today : local_today(), store_evidence(),
                     store_own_result());
}

// Groups records by deck text, card universe and list identity, so equal masks from different
// universes stay apart. The map's order over these three fixes the order of the groups and thereby
// the ordinals given to them later.
std::vector<PlayerDeckGroup> player_deck_groups(std::span<const Value> records) {
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<Value>> groups;
    for (const Value& record : records) {
        if (!record.is_map()) continue;
        const Value& mask = record["own_mask"];
        if (!mask.is_string()) continue;
        std::string identity = publications::deck_identity(mask.as_string(), publications::HEX_ENCODING);
        if (identity.empty()) continue;
        groups[{results_record_text(record["deck"]), text_form(record["card_universe_version"]), std::move(identity)}]
            .push_back(record);
    }
    const std::chrono::sys_days today = local_today();
    std::vector<PlayerDeckGroup> out;
    for (auto& [key, members] : groups) {
        // A group stays only if it has some counted game in the default format. No rank or day
        // limit is passed, so whether a group exists does not depend on what the page has
        // selected.
        if (aggregate(members, "", DEFAULT_EVIDENCE_FORMAT, "", 0, today, store_evidence(), store_own_result())
                .empty()) {
            continue;
        }
        out.push_back({.deck = std::get<0>(key),
                       .universe = std::get<1>(key),
                       .identity = std::get<2>(key),
                       .records = std::move(members)});
    }
    return out;
}

ExactListResults player_deck_matchups(std::span<const Value> records, std::string_view rank, std::int64_t days,
                                      std::optional<std::chrono::sys_days> today) {
    // Taken once, so that all groups are cut at the same day even if midnight passes during the
    // loop.
    const std::chrono::sys_days day = today ? *today : local_today();
    ExactListResults out;
    std::unordered_map<std::string, std::int64_t> ordinals;
    for (const PlayerDeckGroup& group : player_deck_groups(records)) {
        ResultRows rows = aggregate(group.records, "", DEFAULT_EVIDENCE_FORMAT, rank, days, day, store_evidence(),
                                    store_own_result());
        // The breakdown by evidence kind is cleared for exact lists; wins and losses still include
        // those games.
        for (ArchetypeResultRow& row : rows) {
            row.provisional_games = 0;
            row.locally_identified_games = 0;
        }
        // The counter starts at 0 and is raised first, so the first list of a deck is 1. Groups
        // whose rows were all filtered out are added too, which keeps a list's number the same
        // under each rank and period.
        out.add(group.deck, {.label = exact_list_label(group.deck, ++ordinals[group.deck]), .rows = std::move(rows)});
    }
    return out;
}

std::int64_t ledger_days(std::string_view window_key) {
    if (window_key == "24h") return 1;
    if (window_key == "3d") return 3;
    // 0 is the value that turns off the day window in aggregate, so this key covers records of any
    // date.
    if (window_key == "expansion") return 0;
    throw ValueError(std::string(recorded::UNKNOWN_RANK_OR_WINDOW));
}

namespace {

// N of a Top key ("top1000" 1000, ...), 0 for any other key.
std::int64_t ledger_top_positions(std::string_view player_rank_key) {
    if (player_rank_key == "top1000") return 1000;
    if (player_rank_key == "top300") return 300;
    if (player_rank_key == "top100") return 100;
    return 0;
}

}  // namespace

std::vector<Value> ledger_player_records(std::span<const Value> records, std::string_view player_rank_key) {
    const std::int64_t top = ledger_top_positions(player_rank_key);
    // A key that is not a Top key keeps the full set here; narrowing by rank is then left to
    // ledger_rank_filter.
    if (top == 0) return {records.begin(), records.end()};
    std::vector<Value> kept;
    for (const Value& record : records) {
        if (record["rank"] != Value("Legend")) continue;
        const Value& position = record["legend_rank"];
        // The position must be a stored integer from 1 to the limit: for "top300", 300 is kept,
        // while 301 and a missing position are not.
        if (!position.is_int() || position.as_int() < 1 || position.as_int() > top) continue;
        kept.push_back(record);
    }
    return kept;
}

std::string_view ledger_rank_filter(std::string_view player_rank_key) {
    // The empty text means no rank filter. Top keys were already applied to the records
    // themselves, and passing "top300" on would match no record's rank of "Legend".
    if (player_rank_key == "all" || ledger_top_positions(player_rank_key) != 0) return {};
    return player_rank_key;
}

ResultRows ledger_player_matchups(std::span<const Value> records, std::string_view player_rank_key,
                                  std::string_view window_key, std::optional<std::chrono::sys_days> today) {
    // Resolved first, so an unknown window throws before any records are copied.
    const std::int64_t days = ledger_days(window_key);
    const std::vector<Value> kept = ledger_player_records(records, player_rank_key);
    // The rank key takes effect in just one of two places, the kept records or the rank filter,
    // and "all" in neither. The patch is left open.
    return player_matchups(kept, "", LEDGER_FORMAT, ledger_rank_filter(player_rank_key), days, today);
}

}  // namespace lorvane::engine
