#pragma once

// HistorySnapshot: the committed match history of one account as one
// immutable value, read by every view and calculation without a lock. Held as
// std::shared_ptr<const HistorySnapshot>; valid as long as it is held. Its
// lists are persistent sequences: the next snapshot shares all but the few
// nodes a commit touched, and converts to a plain vector where one is needed.

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/value.h"
#include "store/history/match_index.h"
#include "store/history/persistent_sequence.h"

namespace lorvane::store {

// Record key (id text) → frozen record; copies share every shard they do not edit.
using HistoryRecordMap = ShardedIdMap<Value>;
using ExcludedIds = std::set<std::string, std::less<>>;
// Records in record order.
using RecordList = PersistentSequence<Value>;

struct HistorySnapshot {
    // The "matches" stamp this snapshot belongs to (0 for the first one).
    std::int64_t revision = 0;
    // The "exclusions" stamp (0 for the first one).
    std::int64_t exclusion_revision = 0;
    // Every committed record, deleted ones included, in record order.
    RecordList all_records;
    // The records of all_records that are not deleted, same order.
    RecordList records;
    // The records of `records` whose id is not excluded: the player's own evidence.
    RecordList personal;
    std::shared_ptr<const ExcludedIds> excluded_ids;
    std::shared_ptr<const MatchIndexStore> indexes;
    std::shared_ptr<const HistoryRecordMap> records_by_id;

    [[nodiscard]] bool is_excluded(std::string_view id) const noexcept {
        return excluded_ids && excluded_ids->find(id) != excluded_ids->end();
    }
    // The record of an id, or nullptr.
    [[nodiscard]] const Value* find(std::string_view id) const noexcept {
        if (!records_by_id) return nullptr;
        return records_by_id->get(id);
    }
};

// A snapshot of the records and exclusions with the index (built from the
// records when null); revisions 0. Records without a text id are keyed by the
// text form of their id; a later record of one key replaces an earlier one.
[[nodiscard]] std::shared_ptr<HistorySnapshot> prepare_history_snapshot(
    std::shared_ptr<const HistoryRecordMap> records, std::shared_ptr<const ExcludedIds> excluded,
    std::shared_ptr<const MatchIndexStore> indexes = {});

// The same snapshot for an index made by MatchIndexStore::build over
// `source` (every record of the map, held there by its key) with its
// `positions`: the lists take each record from `source` instead of looking
// it up in the map.
[[nodiscard]] std::shared_ptr<HistorySnapshot> history_snapshot_in_order(
    std::shared_ptr<const HistoryRecordMap> records, std::shared_ptr<const ExcludedIds> excluded,
    std::shared_ptr<const MatchIndexStore> indexes, std::span<const Value> source,
    std::span<const std::size_t> positions);

// The same snapshot for an index made by MatchIndexStore::build with its
// `ordered` records (the record behind each order entry), which the lists
// take over.
[[nodiscard]] std::shared_ptr<HistorySnapshot> history_snapshot_of_ordered(
    std::shared_ptr<const HistoryRecordMap> records, std::shared_ptr<const ExcludedIds> excluded,
    std::shared_ptr<const MatchIndexStore> indexes, std::vector<Value>&& ordered);

// How many records of the snapshot an import brought in ("hdt",
// "firestone" or "hearthstone" as their import provider) and are not deleted,
// decided as the account file's own count of them decides: a record is
// deleted when its "deleted" is true or the number 1. Reads only memory.
[[nodiscard]] std::int64_t imported_visible_count(const HistorySnapshot& snapshot);
// Whether that count is above zero; stops at the first such record.
[[nodiscard]] bool any_imported_visible(const HistorySnapshot& snapshot);

}  // namespace lorvane::store
