#pragma once

// RankStateStore: the single owner of dataset "rank", the latest validated
// Standard rank observation. Each change is published as a new stamp of
// "rank"; the snapshot carrying that stamp is installed inside the registry's
// apply step. Writers take the store's recursive mutex before the registry's
// lock; readers load the snapshot without any lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/published_value.h"

namespace lorvane::tracking {

inline constexpr std::string_view RANK_DATASET = "rank";
inline constexpr std::string_view RANK_SOURCE_NATIVE_READER = "native-reader";
inline constexpr std::string_view INVALID_RANK_OBSERVATION = "Invalid rank observation";
inline constexpr std::string_view INVALID_RANK_LEVEL = "Invalid rank level";
inline constexpr std::string_view INVALID_LEGEND_POSITION = "Invalid Legend position";

struct CurrentRankSnapshot {
    std::string rank;
    std::optional<std::int64_t> rank_level;
    std::optional<std::int64_t> legend_rank;
    std::string label;
    std::string region;
    double observed_at = 0;
    Value scope = Value::tuple({});
    std::string source;
    std::int64_t revision = 0;

    // {"rank", "rank_level", "legend_rank", "label"}, none as null.
    [[nodiscard]] Value payload() const;
};

class RankStateStore {
public:
    // Registers "rank" under a fresh owner id (a private registry when none is
    // given); a second store on one registry is the registry's ValueError.
    explicit RankStateStore(std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    RankStateStore(const RankStateStore&) = delete;
    RankStateStore& operator=(const RankStateStore&) = delete;

    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept { return versions_; }
    [[nodiscard]] const runtime::DatasetKey& key() const noexcept { return key_; }

    // The current snapshot (none before the first observation); takes no lock.
    [[nodiscard]] std::shared_ptr<const CurrentRankSnapshot> read() const noexcept { return current_.load(); }
    [[nodiscard]] std::int64_t revision() const;
    // The lease reader of "rank" for calculations that capture it.
    [[nodiscard]] runtime::SourceReader lease_reader() const;

    // Validates the observation map and publishes it; returns the snapshot.
    std::shared_ptr<const CurrentRankSnapshot> observe(const Value& observation,
                                                       std::string region = "UNKNOWN", double observed_at = 0,
                                                       const Value& scope = Value::tuple({}),
                                                       std::string source = std::string(RANK_SOURCE_NATIVE_READER));
    // Publishes the absence of a rank; nothing when there is none.
    void clear();
    // Republishes the observation with a new time; nothing when there is none.
    void set_timestamp(double observed_at);
    // The snapshot when it is of the region (and the scope, when given) and
    // 0 <= now - observed_at <= max_age.
    [[nodiscard]] std::shared_ptr<const CurrentRankSnapshot> recent(double now, double max_age,
                                                                    std::string_view region,
                                                                    const std::optional<Value>& scope = {}) const;

private:
    // Holds lock_.
    void publish_locked(std::shared_ptr<CurrentRankSnapshot> prepared);

    const std::string owner_id_;
    const std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    const runtime::DatasetKey key_;
    mutable std::recursive_mutex lock_;
    std::int64_t revision_ = 0;  // guarded by lock_
    runtime::PublishedValue<CurrentRankSnapshot> current_;
};

}  // namespace lorvane::tracking
