/*
 * Pairs a version vector with the values read for the same datasets. The constructor sorts the
 * readers into an exact-key table and a name table; capture hands the registry a callback that
 * resolves the datasets to keys and picks their readers, then joins the returned values to those
 * keys by position.
 */
#include "runtime/versions/snapshot_leases.h"

#include <algorithm>
#include <utility>

#include "base/error.h"

namespace lorvane::runtime {

SnapshotLeaseProvider::SnapshotLeaseProvider(std::shared_ptr<DatasetVersionRegistry> registry,
                                             std::map<DatasetRef, SourceReader> readers)
    : registry_(std::move(registry)) {
    if (!registry_) throw TypeError(std::string(EXPECTED_VERSION_AUTHORITY));
    for (auto& [key, reader] : readers) {
        if (!reader) throw TypeError(std::string(EXPECTED_LOCK_FREE_READERS));
        if (const auto* dataset_key = std::get_if<DatasetKey>(&key)) {
            by_key_.emplace(*dataset_key, std::move(reader));
        } else {
            by_name_.emplace(std::get<std::string>(key), std::move(reader));
        }
    }
}

// An exact key wins over a name. A key for one region never falls back to the name reader and
// throws instead. The returned reference stays valid because the tables are filled in the
// constructor alone.
const SourceReader& SnapshotLeaseProvider::reader_for(const DatasetKey& key) const {
    if (auto exact = by_key_.find(key); exact != by_key_.end()) return exact->second;
    if (key.partition() == ALL_PARTITION) {
        if (auto named = by_name_.find(key.dataset()); named != by_name_.end()) return named->second;
    }
    throw MissingKeyError(unknown_dataset_key_text(key));
}

SnapshotLease SnapshotLeaseProvider::capture(const std::vector<DatasetRef>& dependencies,
                                             const std::optional<std::string>& region) const {
    std::vector<DatasetRef> unique;
    unique.reserve(dependencies.size());
    for (const DatasetRef& dependency : dependencies) {
        if (std::find(unique.begin(), unique.end(), dependency) == unique.end()) unique.push_back(dependency);
    }
    // Filled by choose during the registry's capture and read after it, so it must outlive the
    // callback.
    std::vector<DatasetKey> keys;
    const auto choose = [&](const DataVersionVector& versions) {
        std::vector<SourceReader> readers;
        readers.reserve(unique.size());
        // Clearing first keeps keys and readers aligned even if the callback runs more than once.
        keys.clear();
        for (const DatasetRef& dependency : unique) {
            keys.push_back(registry_->key(dependency, std::nullopt, versions.scope()));
            readers.push_back(reader_for(keys.back()));
        }
        return readers;
    };
    CapturedSources captured = registry_->capture(unique, choose, region);
    std::map<DatasetKey, Value> sources;
    // Values are matched to keys by index. If two different references resolve to the same key,
    // emplace keeps the first value.
    for (std::size_t i = 0; i < keys.size(); ++i) sources.emplace(keys[i], std::move(captured.values[i]));
    return SnapshotLease(std::move(captured.versions), std::move(sources));
}

}  // namespace lorvane::runtime
