#include "store/history/match_memory_store.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/uuid.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::store {

namespace {

// The snapshot after a commit, its lists laid out by walking the previous
// lists beside the new order: an entry the commit left alone keeps its record
// and its place in `records` and `personal` (the entries are shared, so this
// compares pointers), and only the new entries and the refreshed ids (upserted,
// removed, exclusion flipped) are looked up. Null when the previous lists do
// not line up with the previous order; the caller then lays them out afresh.
std::shared_ptr<HistorySnapshot> merged_snapshot(const HistorySnapshot& current,
                                                 const std::shared_ptr<const HistoryRecordMap>& records,
                                                 const std::shared_ptr<const ExcludedIds>& excluded,
                                                 const std::shared_ptr<const MatchIndexStore>& indexes,
                                                 const std::vector<std::string>& refresh) {
    if (!current.indexes || !current.records_by_id || !current.excluded_ids) return nullptr;
    const std::vector<MatchIndexStore::Entry>& before = current.indexes->order();
    const std::vector<Value>& all = current.all_records;
    const std::vector<Value>& active = current.records;
    const std::vector<Value>& personal = current.personal;
    if (all.size() != before.size()) return nullptr;
    const auto entry_less = [](const MatchIndexStore::Entry& entry, const RecordOrder& order) {
        return entry->order < order;
    };
    std::vector<std::size_t> positions;
    positions.reserve(refresh.size());
    for (const std::string& id : refresh) {
        const MatchIndexKeys* keys = current.indexes->find(id);
        if (keys == nullptr) continue;
        const auto it = std::lower_bound(before.begin(), before.end(), keys->order, entry_less);
        if (it == before.end() || it->get() != keys) return nullptr;
        positions.push_back(static_cast<std::size_t>(it - before.begin()));
    }
    std::sort(positions.begin(), positions.end());

    auto snapshot = std::make_shared<HistorySnapshot>();
    const std::vector<MatchIndexStore::Entry>& order = indexes->order();
    snapshot->all_records.reserve(order.size());
    snapshot->records.reserve(active.size() + refresh.size());
    snapshot->personal.reserve(personal.size() + refresh.size());
    std::size_t at_active = 0;
    std::size_t at_personal = 0;
    // Steps past all[index] in the previous `records` and `personal`; whether it was in each.
    const auto pass = [&](std::size_t index, bool& in_active, bool& in_personal) {
        in_active = at_active < active.size() && active[at_active].same(all[index]);
        if (in_active) ++at_active;
        in_personal = in_active && at_personal < personal.size() && personal[at_personal].same(all[index]);
        if (in_personal) ++at_personal;
    };
    const auto add_looked_up = [&](const MatchIndexKeys& keys) {
        const Value* record = records->get(keys.order.id);
        if (record == nullptr) return;
        snapshot->all_records.push_back(*record);
        if (keys.status == STATUS_DELETED) return;
        snapshot->records.push_back(*record);
        if (excluded->find(std::string_view(keys.order.id)) == excluded->end()) snapshot->personal.push_back(*record);
    };
    std::size_t next = 0;
    auto next_refresh = positions.begin();
    bool in_active = false;
    bool in_personal = false;
    for (const MatchIndexStore::Entry& entry : order) {
        // Previous entries at or before this one that it is not: gone from the order.
        while (next < before.size() && before[next].get() != entry.get() && !(entry->order < before[next]->order)) {
            pass(next++, in_active, in_personal);
        }
        if (next < before.size() && before[next].get() == entry.get()) {
            const std::size_t index = next++;
            pass(index, in_active, in_personal);
            while (next_refresh != positions.end() && *next_refresh < index) ++next_refresh;
            if (next_refresh != positions.end() && *next_refresh == index) {
                add_looked_up(*entry);
                continue;
            }
            snapshot->all_records.push_back(all[index]);
            if (in_active) snapshot->records.push_back(all[index]);
            if (in_personal) snapshot->personal.push_back(all[index]);
        } else {
            add_looked_up(*entry);
        }
    }
    snapshot->excluded_ids = excluded;
    snapshot->indexes = indexes;
    snapshot->records_by_id = records;
    return snapshot;
}

}  // namespace

MatchMemoryStore::MatchMemoryStore(const std::vector<Value>& records, const std::set<std::string>& excluded,
                                   std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : versions_(versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>()),
      owner_id_(uuid4()),
      matches_key_(std::string(MATCHES_DATASET)),
      exclusions_key_(std::string(EXCLUSIONS_DATASET)) {
    auto map = std::make_shared<HistoryRecordMap>();
    map->reserve(records.size());
    for (const Value& record : records) map->insert_or_assign(record_key(record), freeze(record));
    auto excluded_ids = std::make_shared<const ExcludedIds>(excluded.begin(), excluded.end());
    published_.install(prepare_history_snapshot(std::move(map), std::move(excluded_ids)));
    matches_key_ = versions_->register_dataset(std::string(MATCHES_DATASET), owner_id_);
    exclusions_key_ = versions_->register_dataset(std::string(EXCLUSIONS_DATASET), owner_id_);
}

std::optional<Value> MatchMemoryStore::get_record(std::string_view id) const {
    const std::shared_ptr<const HistorySnapshot> current = snapshot();
    const Value* record = current->find(id);
    if (record == nullptr) return std::nullopt;
    return *record;
}

runtime::SourceReader MatchMemoryStore::lease_reader() const { return runtime::lease_reader(published_); }

bool MatchMemoryStore::apply(const HistoryChange& change) {
    const std::lock_guard lock(mutex_);
    const std::shared_ptr<const HistorySnapshot> current = snapshot();
    static const HistoryRecordMap empty_map;
    const HistoryRecordMap& held = change.clear ? empty_map : *current->records_by_id;

    // The record map is copied only once the history really changes; the copy
    // shares every shard it does not edit.
    std::shared_ptr<HistoryRecordMap> map;
    const auto own_map = [&]() -> HistoryRecordMap& {
        if (!map) map = std::make_shared<HistoryRecordMap>(held);
        return *map;
    };
    const auto view = [&]() -> const HistoryRecordMap& { return map ? *map : held; };

    bool history_changed = change.clear && !current->records_by_id->empty();
    // The exclusions are copied only when the change touches them.
    static const ExcludedIds no_exclusions;
    const ExcludedIds& held_excluded = change.clear ? no_exclusions : *current->excluded_ids;
    std::optional<ExcludedIds> excluded;
    const auto own_excluded = [&]() -> ExcludedIds& {
        if (!excluded) excluded.emplace(held_excluded);
        return *excluded;
    };
    const auto excluded_view = [&]() -> const ExcludedIds& { return excluded ? *excluded : held_excluded; };
    // A clear starts from no exclusions.
    if (change.clear) own_excluded();
    std::vector<std::string> removed;
    std::vector<Value> upserted;
    // Ids whose place in the lists may change: removed, upserted, exclusion flipped.
    std::vector<std::string> refresh;

    for (const std::string& id : change.removed) {
        if (view().find(std::string_view(id)) != view().end()) {
            own_map().erase(std::string_view(id));
            removed.push_back(id);
            history_changed = true;
        }
        if (excluded_view().contains(std::string_view(id))) {
            own_excluded().erase(own_excluded().find(std::string_view(id)));
            refresh.push_back(id);
        }
    }
    for (const Value& given : change.records) {
        const Value record = freeze(given);
        const Value key = record_key(record);
        const auto it = view().find(key);
        if (it != view().end() && it->second == record) continue;
        own_map().insert_or_assign(key, record);
        upserted.push_back(record);
        refresh.push_back(key.as_string());
        history_changed = true;
    }
    if (change.exclusions) {
        for (const auto& [id, flag] : *change.exclusions) {
            const bool held_now = excluded_view().contains(std::string_view(id));
            if (flag && !held_now) {
                own_excluded().insert(id);
                refresh.push_back(id);
            } else if (!flag && held_now) {
                own_excluded().erase(own_excluded().find(std::string_view(id)));
                refresh.push_back(id);
            }
        }
    }
    const bool exclusions_changed = excluded && *excluded != *current->excluded_ids;
    if (!history_changed && !exclusions_changed) return false;
    refresh.insert(refresh.end(), removed.begin(), removed.end());

    std::shared_ptr<const MatchIndexStore> indexes =
        history_changed ? current->indexes->apply_delta(upserted, removed, change.clear) : current->indexes;
    std::shared_ptr<const HistoryRecordMap> records =
        history_changed ? (map ? std::shared_ptr<const HistoryRecordMap>(std::move(map))
                               : std::make_shared<const HistoryRecordMap>())
                        : current->records_by_id;
    std::shared_ptr<const ExcludedIds> excluded_ids =
        exclusions_changed ? std::make_shared<const ExcludedIds>(std::move(*excluded)) : current->excluded_ids;
    std::shared_ptr<HistorySnapshot> prepared =
        change.clear ? nullptr : merged_snapshot(*current, records, excluded_ids, indexes, refresh);
    if (!prepared) prepared = prepare_history_snapshot(std::move(records), std::move(excluded_ids), std::move(indexes));

    std::vector<runtime::DatasetRef> datasets;
    if (history_changed) datasets.emplace_back(matches_key_);
    if (exclusions_changed) datasets.emplace_back(exclusions_key_);
    versions_->publish(datasets, [&](const std::vector<runtime::DatasetStamp>& stamps) {
        prepared->revision = current->revision;
        prepared->exclusion_revision = current->exclusion_revision;
        for (const runtime::DatasetStamp& stamp : stamps) {
            if (stamp.key() == matches_key_) prepared->revision = stamp.revision();
            if (stamp.key() == exclusions_key_) prepared->exclusion_revision = stamp.revision();
        }
        prepared->indexes = prepared->indexes->stamped(prepared->revision);
        published_.install(std::move(prepared));
    });
    return true;
}

}  // namespace lorvane::store
