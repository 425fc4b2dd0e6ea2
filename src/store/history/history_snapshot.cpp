/*
 * Turns a match index and the records behind it into one snapshot with three lists: every record,
 * those not deleted, and those neither deleted nor excluded. The three builders differ only in how
 * they reach a record (by id in the map, by position in a source, or by place in an already
 * ordered vector) and share one pass over the index order, so the lists keep that order. Deletion
 * is read from the index entry, not from the record. Two further functions scan a finished
 * snapshot for imported records and judge deletion by a narrower rule of their own.
 */
#include "store/history/history_snapshot.h"

#include <utility>

namespace lorvane::store {

namespace {

// The snapshot's lists in the index's order; `record_of(i, entry)` is the
// record behind the i-th order entry, or nullptr when there is none.
template <bool TAKE = false, class RecordOf>
std::shared_ptr<HistorySnapshot> laid_out_snapshot(std::shared_ptr<const HistoryRecordMap> records,
                                                   std::shared_ptr<const ExcludedIds> excluded,
                                                   std::shared_ptr<const MatchIndexStore> indexes,
                                                   const RecordOf& record_of) {
    // The excluded set and the index are dereferenced unchecked, so both must be non-null here.
    // The record map is only stored.
    auto snapshot = std::make_shared<HistorySnapshot>();
    const std::size_t count = indexes->order().size();
    RecordList::Builder all_records;
    RecordList::Builder active;
    RecordList::Builder personal;
    all_records.reserve(count);
    active.reserve(count);
    personal.reserve(count);
    // With nothing excluded, the set lookup per active record is skipped altogether.
    const bool any_excluded = !excluded->empty();
    std::size_t at = 0;
    for (const MatchIndexStore::Entry& entry : indexes->order()) {
        // The position advances for each order entry, even one without a record, so it stays in
        // step with the index order.
        auto* record = record_of(at++, *entry);
        // An index entry whose id the map lacks is left out of all three lists, which can then be
        // shorter than the index order.
        if (record == nullptr) continue;
        // With A active, B deleted and C active but excluded, the full list gets A, B, C, the
        // active list A, C and the personal list A.
        if (entry->status != STATUS_DELETED) {
            active.push_back(*record);
            if (!any_excluded || excluded->find(std::string_view(entry->order.id)) == excluded->end()) {
                personal.push_back(*record);
            }
        }
        // A record the caller hands over is moved into its last list.
        if constexpr (TAKE) {
            // The move has to come after the two pushes above, which still copy from the record.
            all_records.push_back(std::move(*record));
        } else {
            all_records.push_back(*record);
        }
    }
    snapshot->all_records = std::move(all_records).finish();
    snapshot->records = std::move(active).finish();
    snapshot->personal = std::move(personal).finish();
    snapshot->excluded_ids = std::move(excluded);
    // The loop walks the order inside this index, so the pointer is handed on only once the loop
    // is done.
    snapshot->indexes = std::move(indexes);
    snapshot->records_by_id = std::move(records);
    return snapshot;
}

}  // namespace

std::shared_ptr<HistorySnapshot> prepare_history_snapshot(std::shared_ptr<const HistoryRecordMap> records,
                                                          std::shared_ptr<const ExcludedIds> excluded,
                                                          std::shared_ptr<const MatchIndexStore> indexes) {
    if (!records) records = std::make_shared<const HistoryRecordMap>();
    if (!excluded) excluded = std::make_shared<const ExcludedIds>();
    if (!indexes) {
        std::vector<Value> all;
        all.reserve(records->size());
        for (const auto& [key, record] : *records) all.push_back(record);
        std::vector<std::size_t> positions;
        // No map is passed to fill, since the records already come from one; the positions say
        // which element of the local vector stands behind each order entry.
        indexes = MatchIndexStore::build(all, 0, nullptr, &positions);
        return history_snapshot_in_order(std::move(records), std::move(excluded), std::move(indexes), all, positions);
    }
    // Bound before the pointer is moved away; the reference stays good because the callee's
    // parameter, then the snapshot, keeps the map alive.
    const HistoryRecordMap& held = *records;
    return laid_out_snapshot(std::move(records), std::move(excluded), std::move(indexes),
                             [&held](std::size_t, const MatchIndexKeys& entry) {
                                 return held.get(std::string_view(entry.order.id));
                             });
}

std::shared_ptr<HistorySnapshot> history_snapshot_in_order(std::shared_ptr<const HistoryRecordMap> records,
                                                           std::shared_ptr<const ExcludedIds> excluded,
                                                           std::shared_ptr<const MatchIndexStore> indexes,
                                                           std::span<const Value> source,
                                                           std::span<const std::size_t> positions) {
    // Unless the records came sorted, each lies anywhere in memory: the one
    // a few steps ahead is asked for before it is read.
    constexpr std::size_t AHEAD = 8;
    // Positions must hold an element for each order entry, as the lookup is unchecked. Positions
    // 2, 0, 1 lay out source[2], source[0], source[1].
    return laid_out_snapshot(std::move(records), std::move(excluded), std::move(indexes),
                             [&](std::size_t at, const MatchIndexKeys&) {
                                 // Near the end there is nothing left to fetch: with 10 positions,
                                 // step 1 asks for the one at 9 and step 2 asks for none.
                                 if (at + AHEAD < positions.size()) {
                                     const Value& ahead = source[positions[at + AHEAD]];
                                     if (ahead.is_map()) __builtin_prefetch(&ahead.as_map());
                                 }
                                 return &source[positions[at]];
                             });
}

std::shared_ptr<HistorySnapshot> history_snapshot_of_ordered(std::shared_ptr<const HistoryRecordMap> records,
                                                             std::shared_ptr<const ExcludedIds> excluded,
                                                             std::shared_ptr<const MatchIndexStore> indexes,
                                                             std::vector<Value>&& ordered) {
    // The records lie in memory in the order they were read, not in this
    // one: the one a few steps ahead is asked for before it is read.
    constexpr std::size_t AHEAD = 8;
    // The vector needs an element for each order entry, and its elements are left moved-from
    // afterwards. Looking ahead is sound because only elements already passed have been moved.
    return laid_out_snapshot<true>(std::move(records), std::move(excluded), std::move(indexes),
                                   [&ordered](std::size_t at, const MatchIndexKeys&) {
                                       if (at + AHEAD < ordered.size() && ordered[at + AHEAD].is_map()) {
                                           __builtin_prefetch(&ordered[at + AHEAD].as_map());
                                       }
                                       return &ordered[at];
                                   });
}

namespace {

// A record that is no map, or whose provider is missing, not text or spelled in another case, does
// not count.
bool imported_and_visible(const Value& record) {
    if (!record.is_map()) return false;
    const Value* provider = record.find("import_provider");
    if (provider == nullptr || !provider->is_string()) return false;
    const std::string& name = provider->as_string();
    if (name != "hdt" && name != "firestone" && name != "hearthstone") return false;
    const Value* deleted = record.find("deleted");
    bool hidden = false;
    if (deleted != nullptr) {
        switch (deleted->kind()) {
            case Value::Kind::boolean: hidden = deleted->as_bool(); break;
            case Value::Kind::integer:
            // Only the number 1 hides a record, so 2 or a text leaves it visible here, while the
            // index marks both 2 and a non-empty text as deleted.
            case Value::Kind::real: hidden = deleted->as_double() == 1.0; break;
            default: break;
        }
    }
    return !hidden;
}

}  // namespace

std::int64_t imported_visible_count(const HistorySnapshot& snapshot) {
    std::int64_t count = 0;
    // Scans the full list, because the active list has already dropped records that the index
    // calls deleted but this rule still counts.
    for (const Value& record : snapshot.all_records) count += imported_and_visible(record) ? 1 : 0;
    return count;
}

bool any_imported_visible(const HistorySnapshot& snapshot) {
    for (const Value& record : snapshot.all_records) {
        if (imported_and_visible(record)) return true;
    }
    return false;
}

}  // namespace lorvane::store
