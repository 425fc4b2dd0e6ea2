#pragma once

// MatchMemoryStore: the owner of the committed history in memory. Built once
// from the account file, it applies every committed change as a new
// HistorySnapshot and publishes the datasets "matches" and "exclusions"
// through the version registry, installing the snapshot inside the publish so
// stamps and snapshot always agree. Readers never take its lock.

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/published_value.h"
#include "store/history/history_change.h"
#include "store/history/history_snapshot.h"

namespace lorvane::store {

inline constexpr std::string_view MATCHES_DATASET = "matches";
inline constexpr std::string_view EXCLUSIONS_DATASET = "exclusions";

// Records handed over one at a time as they are read and decoded (the
// account file's), for a first snapshot: each is indexed while it is still
// in cache.
class MatchHistoryLoader {
public:
    MatchHistoryLoader();
    // Room for about this many records (a hint).
    void reserve(std::size_t count) { index_.reserve(count); }
    void add(Value record) { index_.add(std::move(record)); }
    [[nodiscard]] std::size_t size() const noexcept { return index_.size(); }

private:
    friend class MatchMemoryStore;
    std::shared_ptr<HistoryRecordMap> records_;
    MatchIndexLoader index_;
};

class MatchMemoryStore {
public:
    // Freezes the records (keyed by id) and the exclusions into the first
    // snapshot (revisions 0) and registers "matches" and "exclusions" under
    // one fresh owner id, in a registry of its own when none is given. A
    // registry where another owner holds one of them: ValueError
    // "Dataset already has an owner: " + name.
    MatchMemoryStore(const std::vector<Value>& records = {}, const std::set<std::string>& excluded = {},
                     std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    // The store the records make when they are first sorted by record order,
    // records of equal order keys in the order they were added: the store
    // of the account file's records as its repository's all() reads them.
    // Takes the loader's records; it is left empty.
    explicit MatchMemoryStore(MatchHistoryLoader& loaded, const std::set<std::string>& excluded = {},
                              std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    MatchMemoryStore(const MatchMemoryStore&) = delete;
    MatchMemoryStore& operator=(const MatchMemoryStore&) = delete;

    // Applies one committed change; true when it published. When the history
    // and the exclusions stay as they are, nothing is made or published. A
    // failure (INCONSISTENT_HISTORY_INDEX, a refused publish) installs
    // nothing and reaches the caller.
    bool apply(const HistoryChange& change);

    // The current snapshot, without a lock.
    [[nodiscard]] std::shared_ptr<const HistorySnapshot> snapshot() const noexcept { return published_.load(); }
    // The committed record of the id, without a lock.
    [[nodiscard]] std::optional<Value> get_record(std::string_view id) const;

    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept {
        return versions_;
    }
    [[nodiscard]] const runtime::DatasetKey& matches_key() const noexcept { return matches_key_; }
    [[nodiscard]] const runtime::DatasetKey& exclusions_key() const noexcept { return exclusions_key_; }
    [[nodiscard]] const std::string& owner_id() const noexcept { return owner_id_; }

    // The lease reader of both datasets: the current snapshot as an opaque
    // object (Value::object_as<HistorySnapshot>()). Valid while the store lives.
    [[nodiscard]] runtime::SourceReader lease_reader() const;

private:
    mutable std::recursive_mutex mutex_;
    std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    std::string owner_id_;
    runtime::DatasetKey matches_key_;
    runtime::DatasetKey exclusions_key_;
    runtime::PublishedValue<HistorySnapshot> published_;
};

}  // namespace lorvane::store
