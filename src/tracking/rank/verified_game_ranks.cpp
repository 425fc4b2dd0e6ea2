/*
 * Keeps one map of game key to rank evidence in the store's cache and reads it back for rows whose
 * rank is missing. The same validation runs on an observation before it is written and on a stored
 * entry each time it is read, so a damaged entry is neither returned nor able to block a new one.
 * Saving rewrites the whole map, and its order serves as the age used for trimming.
 */
#include "tracking/rank/verified_game_ranks.h"

#include <exception>
#include <utility>
#include <vector>

#include "base/error.h"
#include "contract/regions.h"
#include "store/persistent_data.h"
#include "tracking/rank/rank_payload.h"

namespace lorvane::tracking {

namespace {

bool whole(const Value* value) { return value != nullptr && value->is_int(); }

// Legend is left out because its evidence is a position, not a level.
bool ladder_rank(std::string_view rank) {
    for (const std::string_view name : RANK_NAMES) {
        if (name == rank && name != LEGEND_RANK_NAME) return true;
    }
    return false;
}

// The stored map, or an empty one when it is missing, not a map or damaged.
Value stored_ranks(const store::PersistentDataManager& store) {
    try {
        Value stored = store.cache(VERIFIED_GAME_RANKS);
        return stored.is_map() ? stored : Value::map({});
    } catch (const std::exception&) {
        return Value::map({});
    }
}

// An entry that fails validation looks the same as no entry, which is what lets save_game_rank
// overwrite it.
std::optional<Value> entry_of(const Value& ranks, std::string_view game_key) {
    const Value* entry = ranks.find(game_key);
    return entry != nullptr ? validated_game_rank(*entry) : std::nullopt;
}

Value value_or_null(const Value* value) { return value != nullptr ? *value : Value(); }

}  // namespace

std::optional<Value> validated_game_rank(const Value& entry) {
    if (!entry.is_map()) return std::nullopt;
    const Value* rank = entry.find("rank");
    if (rank == nullptr || !rank->is_string()) return std::nullopt;
    // Just one of these two is filled and the other stays null, so a stray field is not carried
    // over. An entry with Legend, legend_rank 1234 and rank_level 5 comes out with a null
    // rank_level.
    Value legend_rank;
    Value rank_level;
    if (rank->as_string() == LEGEND_RANK_NAME) {
        const Value* position = entry.find("legend_rank");
        if (!whole(position) || position->as_int() <= 0) return std::nullopt;
        legend_rank = *position;
    } else if (ladder_rank(rank->as_string())) {
        const Value* level = entry.find("rank_level");
        if (!whole(level) || level->as_int() < 1 || level->as_int() > 10) return std::nullopt;
        rank_level = *level;
    } else {
        return std::nullopt;
    }
    const std::string region = contract::normalize_region(value_or_null(entry.find("region")));
    if (region == contract::UNKNOWN_REGION) return std::nullopt;
    return Value::map({{"rank", *rank}, {"legend_rank", legend_rank}, {"rank_level", rank_level}, {"region", region}});
}

bool save_game_rank(store::PersistentDataManager& store, std::string_view game_key, const Value& observation,
                    double now) {
    if (game_key.empty()) return false;
    const std::optional<Value> valid = validated_game_rank(observation);
    if (!valid) return false;
    // Taken before the map is read, so the first-wins check and the write that relies on it share
    // one scope.
    const auto scope = store.write_scope();
    const Value ranks = stored_ranks(store);
    if (entry_of(ranks, game_key)) return false;

    std::vector<Value::Entry> entry(valid->as_map().begin(), valid->as_map().end());
    // Added after validation, which returns only its own four fields and would drop a time put in
    // earlier.
    entry.emplace_back("observed_at", Value(now));
    Value written = Value::map(std::move(entry));
    std::vector<Value::Entry> entries;
    entries.reserve(ranks.as_map().size() + 1);
    bool replaced = false;
    for (const auto& [key, value] : ranks.as_map()) {
        if (key == game_key) {
            entries.emplace_back(key, written);  // a replaced invalid entry keeps its place
            replaced = true;
        } else {
            entries.emplace_back(key, value);
        }
    }
    if (!replaced) entries.emplace_back(std::string(game_key), written);
    // Cuts from the front, where the oldest additions are. With 128 games stored, a new one makes
    // 129 and the first is erased; replacing an invalid entry leaves the count as it was.
    if (entries.size() > MAX_VERIFIED_GAME_RANKS) {
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(MAX_VERIFIED_GAME_RANKS));
    }
    (void)store.cache(VERIFIED_GAME_RANKS, Value::map(std::move(entries)));
    return true;
}

std::optional<Value> game_rank(const store::PersistentDataManager& store, std::string_view game_key) {
    return entry_of(stored_ranks(store), game_key);
}

Value restore_game_rank(const store::PersistentDataManager& store, const Value& row) {
    if (!row.is_map()) return row;
    const Value* key = row.find("game_key");
    if (key == nullptr || !key->is_string() || key->as_string().empty()) return row;
    const Value* rank = row.find("rank");
    // Missing, null and the text "Unknown" count as no rank. Any other value, even an empty
    // string, is taken as known and keeps the row unchanged.
    if (rank != nullptr && !rank->is_null() && !(rank->is_string() && rank->as_string() == "Unknown")) return row;
    const std::optional<Value> entry = game_rank(store, key->as_string());
    if (!entry) return row;
    const std::string row_region = contract::normalize_region(value_or_null(row.find("region")));
    const std::string& entry_region = entry->find("region")->as_string();
    // The row's own region wins over the evidence: two known regions that differ mean the entry is
    // not used.
    if (row_region != contract::UNKNOWN_REGION && row_region != entry_region) return row;
    std::vector<Value::Entry> entries(row.as_map().begin(), row.as_map().end());
    // The four fields come from the same entry, so rank, position or level, and region belong to
    // one observation.
    for (const char* field : {"rank", "legend_rank", "rank_level", "region"}) {
        entries.emplace_back(field, *entry->find(field));
    }
    return Value::map(std::move(entries));
}

// The region comes from the caller, not from the snapshot. The payload must hold all four keys,
// since each lookup is dereferenced unchecked.
Value last_standard_rank(const CurrentRankSnapshot& snapshot, std::string_view active_region) {
    const Value payload = snapshot.payload();
    return Value::map({{"rank", *payload.find("rank")},
                       {"rank_level", *payload.find("rank_level")},
                       {"legend_rank", *payload.find("legend_rank")},
                       {"label", *payload.find("label")},
                       {"region", Value(active_region)},
                       {"captured_at", Value(snapshot.observed_at)}});
}

}  // namespace lorvane::tracking
