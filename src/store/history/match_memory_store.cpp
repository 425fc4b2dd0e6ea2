#include "store/history/match_memory_store.h"

#include <algorithm>
#include <compare>
#include <optional>
#include <utility>

#include "base/text.h"
#include "base/uuid.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::store {

namespace {

// The order of a record's order key against an order, as
// record_order(record) <=> order, without making the key's texts.
std::strong_ordering memory_record_order(const Value& record, const RecordOrder& order) {
    const auto field = [&record](std::string_view name, const std::string& against) {
        const Value* value = record.find(name);
        if (value == nullptr || value->is_null()) return std::string_view() <=> std::string_view(against);
        if (value->is_string()) return std::string_view(value->as_string()) <=> std::string_view(against);
        const std::string text = text_form(*value);
        return std::string_view(text) <=> std::string_view(against);
    };
    if (const std::strong_ordering played = field("played_at", order.played_at); played != 0) return played;
    if (const std::strong_ordering utc = field("played_at_utc", order.played_at_utc); utc != 0) return utc;
    return field("id", order.id);
}

// Equality by content as operator== decides it, looking first at the members
// of two maps that are no containers: a record written again mostly differs
// from the held one in a plain field, found before any list is walked.
bool memory_same_content(const Value& a, const Value& b) {
    if (!a.is_map() || !b.is_map() || a.same(b)) return a == b;
    const Value::Map& x = a.as_map();
    const Value::Map& y = b.as_map();
    if (x.size() != y.size()) return false;
    // The members that rewrites change most are looked at first: the held
    // record is seldom in cache, and each member read there costs.
    for (const std::string_view key : {"classification_status", "state_revision", "deleted", "server_patch_id"}) {
        const Value* held = x.find(key);
        const Value* other = y.find(key);
        if ((held == nullptr) != (other == nullptr)) return false;
        if (held != nullptr && !held->is_container() && !(*held == *other)) return false;
    }
    for (const auto& [key, value] : x) {
        if (value.is_container()) continue;
        const Value* other = y.find(key);
        if (other == nullptr || !(value == *other)) return false;
    }
    return a == b;
}

// Where one id sits in one list: its record and order key, or nothing.
struct MemoryPlacement {
    const Value* record = nullptr;
    const RecordOrder* order = nullptr;
};

// The place of the very record among the places from `hint` on that the
// next few leaves hold, found by identity (no record is read): the records of
// one commit mostly lie a few places apart. None when it is not there.
std::optional<std::size_t> memory_place_near(const RecordList& list, std::size_t hint, const Value& record) {
    const void* wanted = record.identity();
    if (wanted == nullptr || hint >= list.size()) return std::nullopt;
    const std::size_t end = std::min(list.size(), hint + 2 * RecordList::MAX_WIDTH);
    std::size_t at = hint;
    for (auto it = list.begin() + static_cast<std::ptrdiff_t>(hint); at < end; ++it, ++at) {
        if (it->identity() == wanted) return at;
    }
    return std::nullopt;
}

// Moves one id within a list from its place before the commit to its place
// after it. False when the list does not hold the earlier record where its
// order puts it (the lists are kept in record order, so the very record found
// a few places on is where its order puts it). Searches start at `hint`,
// which is left just past the place the record now holds.
bool memory_relist(RecordList& list, const MemoryPlacement& before, const MemoryPlacement& after,
                   std::size_t& hint) {
    const auto place_of = [&list, &hint](const RecordOrder& order) {
        return list.partition_point_near(
            hint, [&order](const Value& held) { return memory_record_order(held, order) < 0; });
    };
    if (before.record != nullptr) {
        std::size_t at = 0;
        if (const std::optional<std::size_t> near = memory_place_near(list, hint, *before.record)) {
            at = *near;
        } else {
            at = place_of(*before.order);
            if (at == list.size() || !list[at].same(*before.record)) return false;
        }
        if (after.record != nullptr && *after.order == *before.order) {
            if (!after.record->same(*before.record)) list.assign(at, *after.record);
            hint = at + 1;
            return true;
        }
        list.erase(at);
        hint = at;
    }
    if (after.record != nullptr) {
        const std::size_t at = place_of(*after.order);
        list.insert(at, *after.record);
        hint = at + 1;
    }
    return true;
}

// The snapshot after a commit, made by editing the previous lists: only the
// refreshed ids (upserted, removed, exclusion flipped) move, each with a
// search and a path copy in the shared lists, and every other record keeps
// its object and its place. Null when the previous lists do not line up with
// the previous index or the change touches a good part of the history; the
// caller then lays the lists out afresh, with the same result.
std::shared_ptr<HistorySnapshot> edited_snapshot(const HistorySnapshot& current,
                                                 const std::shared_ptr<const HistoryRecordMap>& records,
                                                 const std::shared_ptr<const ExcludedIds>& excluded,
                                                 const std::shared_ptr<const MatchIndexStore>& indexes,
                                                 std::vector<std::string> refresh) {
    if (!current.indexes || !current.records_by_id || !current.excluded_ids) return nullptr;
    if (current.all_records.size() != current.indexes->size()) return nullptr;
    std::sort(refresh.begin(), refresh.end());
    refresh.erase(std::unique(refresh.begin(), refresh.end()), refresh.end());
    if (!few_sequence_edits(refresh.size(), current.all_records.size())) return nullptr;

    auto snapshot = std::make_shared<HistorySnapshot>();
    snapshot->all_records = current.all_records;
    snapshot->records = current.records;
    snapshot->personal = current.personal;
    // The id's place in each list: all, active, personal.
    struct Places {
        MemoryPlacement all;
        MemoryPlacement active;
        MemoryPlacement personal;
    };
    const auto places = [](const MatchIndexStore& index, const HistoryRecordMap& map, const ExcludedIds& ids,
                           std::string_view id) {
        Places out;
        const MatchIndexKeys* keys = index.find(id);
        if (keys == nullptr) return out;
        const Value* record = map.get(id);
        if (record == nullptr) return out;
        out.all = {record, &keys->order};
        if (keys->status == STATUS_DELETED) return out;
        out.active = out.all;
        if (ids.find(id) == ids.end()) out.personal = out.all;
        return out;
    };
    // Each id's places before and after, taken in the order of the records
    // (the place after, else the one before): the ids of one commit mostly
    // lie close together, so each search starts just past the last one.
    std::vector<std::pair<Places, Places>> moves;
    moves.reserve(refresh.size());
    for (const std::string& id : refresh) {
        moves.emplace_back(places(*current.indexes, *current.records_by_id, *current.excluded_ids, id),
                           places(*indexes, *records, *excluded, id));
    }
    const auto order_of = [](const std::pair<Places, Places>& move) {
        return move.second.all.order != nullptr ? move.second.all.order : move.first.all.order;
    };
    std::sort(moves.begin(), moves.end(), [&order_of](const auto& a, const auto& b) {
        const RecordOrder* x = order_of(a);
        const RecordOrder* y = order_of(b);
        if (x == nullptr || y == nullptr) return x == nullptr && y != nullptr;
        return *x < *y;
    });
    std::size_t all_hint = 0;
    std::size_t active_hint = 0;
    std::size_t personal_hint = 0;
    for (const auto& [before, after] : moves) {
        if (!memory_relist(snapshot->all_records, before.all, after.all, all_hint) ||
            !memory_relist(snapshot->records, before.active, after.active, active_hint) ||
            !memory_relist(snapshot->personal, before.personal, after.personal, personal_hint)) {
            return nullptr;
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
    // One pass over the records makes the map and the index (a later record
    // of one key replaces an earlier one in both), and the lists take each
    // record from where it stands in `records`.
    auto map = std::make_shared<HistoryRecordMap>();
    std::vector<std::size_t> positions;
    std::shared_ptr<const MatchIndexStore> indexes = MatchIndexStore::build(records, 0, map.get(), &positions);
    auto excluded_ids = std::make_shared<const ExcludedIds>(excluded.begin(), excluded.end());
    published_.install(
        history_snapshot_in_order(std::move(map), std::move(excluded_ids), std::move(indexes), records, positions));
    matches_key_ = versions_->register_dataset(std::string(MATCHES_DATASET), owner_id_);
    exclusions_key_ = versions_->register_dataset(std::string(EXCLUSIONS_DATASET), owner_id_);
}

MatchHistoryLoader::MatchHistoryLoader()
    : records_(std::make_shared<HistoryRecordMap>()), index_(records_.get()) {}

MatchMemoryStore::MatchMemoryStore(MatchHistoryLoader& loaded, const std::set<std::string>& excluded,
                                   std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : versions_(versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>()),
      owner_id_(uuid4()),
      matches_key_(std::string(MATCHES_DATASET)),
      exclusions_key_(std::string(EXCLUSIONS_DATASET)) {
    std::shared_ptr<HistoryRecordMap> map = std::exchange(loaded.records_, std::make_shared<HistoryRecordMap>());
    MatchIndexLoader index = std::exchange(loaded.index_, MatchIndexLoader(loaded.records_.get()));
    std::vector<Value> ordered;
    std::shared_ptr<const MatchIndexStore> indexes = MatchIndexStore::build(std::move(index), true, 0, nullptr, &ordered);
    auto excluded_ids = std::make_shared<const ExcludedIds>(excluded.begin(), excluded.end());
    published_.install(
        history_snapshot_of_ordered(std::move(map), std::move(excluded_ids), std::move(indexes), std::move(ordered)));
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
        if (it != view().end() && memory_same_content(it->second, record)) continue;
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
        change.clear ? nullptr : edited_snapshot(*current, records, excluded_ids, indexes, std::move(refresh));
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
