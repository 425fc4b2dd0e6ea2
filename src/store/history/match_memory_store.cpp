#include "store/history/match_memory_store.h"

#include <utility>

#include "base/uuid.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::store {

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

    // The record map is copied only once the history really changes.
    std::shared_ptr<HistoryRecordMap> map;
    const auto own_map = [&]() -> HistoryRecordMap& {
        if (!map) map = std::make_shared<HistoryRecordMap>(held);
        return *map;
    };
    const auto view = [&]() -> const HistoryRecordMap& { return map ? *map : held; };

    bool history_changed = change.clear && !current->records_by_id->empty();
    ExcludedIds excluded = change.clear ? ExcludedIds() : *current->excluded_ids;
    std::vector<std::string> removed;
    std::vector<Value> upserted;

    for (const std::string& id : change.removed) {
        if (view().find(std::string_view(id)) != view().end()) {
            own_map().erase(own_map().find(std::string_view(id)));
            removed.push_back(id);
            history_changed = true;
        }
        if (const auto it = excluded.find(std::string_view(id)); it != excluded.end()) excluded.erase(it);
    }
    for (const Value& given : change.records) {
        const Value record = freeze(given);
        const Value key = record_key(record);
        const auto it = view().find(key);
        if (it != view().end() && it->second == record) continue;
        own_map().insert_or_assign(key, record);
        upserted.push_back(record);
        history_changed = true;
    }
    if (change.exclusions) {
        for (const auto& [id, flag] : *change.exclusions) {
            if (flag) {
                excluded.insert(id);
            } else if (const auto it = excluded.find(std::string_view(id)); it != excluded.end()) {
                excluded.erase(it);
            }
        }
    }
    const bool exclusions_changed = excluded != *current->excluded_ids;
    if (!history_changed && !exclusions_changed) return false;

    std::shared_ptr<const MatchIndexStore> indexes =
        history_changed ? current->indexes->apply_delta(upserted, removed, change.clear) : current->indexes;
    std::shared_ptr<const HistoryRecordMap> records =
        history_changed ? (map ? std::shared_ptr<const HistoryRecordMap>(std::move(map))
                               : std::make_shared<const HistoryRecordMap>())
                        : current->records_by_id;
    std::shared_ptr<const ExcludedIds> excluded_ids =
        exclusions_changed ? std::make_shared<const ExcludedIds>(std::move(excluded)) : current->excluded_ids;
    std::shared_ptr<HistorySnapshot> prepared =
        prepare_history_snapshot(std::move(records), std::move(excluded_ids), std::move(indexes));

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
