#pragma once

// SnapshotLeaseProvider: captures a SnapshotLease, a version vector of declared
// datasets together with each dataset's published value, read in one step
// under the registry lock.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/value.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/published_value.h"
#include "runtime/versions/versions.h"

namespace lorvane::runtime {

inline constexpr std::string_view EXPECTED_VERSION_AUTHORITY = "Expected one version authority";

// The lease reader of an owner's published value: it only loads the installed
// reference, so it can take no lock. A PublishedValue<Value> reads as its
// value (null before the first install); any other type as an opaque object.
template <class T>
[[nodiscard]] SourceReader lease_reader(const PublishedValue<T>& published) {
    return [&published]() -> Value {
        if constexpr (std::is_same_v<T, Value>) {
            auto held = published.load();
            return held ? *held : Value();
        } else {
            return Value::of(published.load());
        }
    };
}

class SnapshotLeaseProvider {
public:
    // Readers keyed by dataset name or by DatasetKey; the table is copied and
    // never changes. A null registry or an empty reader is a TypeError.
    SnapshotLeaseProvider(std::shared_ptr<DatasetVersionRegistry> registry, std::map<DatasetRef, SourceReader> readers);

    [[nodiscard]] const std::shared_ptr<DatasetVersionRegistry>& registry() const noexcept { return registry_; }

    // A lease of the dependencies (repeats dropped), with an optional explicit
    // region. Each key reads through the reader of that exact key, else, for a
    // key of partition "ALL", the reader of its dataset name.
    [[nodiscard]] SnapshotLease capture(const std::vector<DatasetRef>& dependencies,
                                        const std::optional<std::string>& region = {}) const;

private:
    [[nodiscard]] const SourceReader& reader_for(const DatasetKey& key) const;

    std::shared_ptr<DatasetVersionRegistry> registry_;
    std::map<DatasetKey, SourceReader> by_key_;
    std::map<std::string, SourceReader> by_name_;
};

}  // namespace lorvane::runtime
