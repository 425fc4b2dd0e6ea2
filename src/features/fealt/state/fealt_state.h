#pragma once

// FealtStateStore: the one owner of the committed Fealt state of the signed-in
// account (player entries, evidence rows, follow summary, legacy revision
// checkpoints, network publication versions, the player's own fealt choices
// and the network membership). The state is one immutable FealtSnapshot,
// published as dataset "fealt" of the shared version registry; every changed
// field is written to the account store's key/value cache through an injected
// persist function (one call, one transaction). Writes may name the scope they
// were computed for, so a late result for another account or card universe is
// refused instead of overwriting newer state.
//
// Lock order: the store's lock, then the registry's (persisting and
// publishing run while the store lock is held). snapshot() takes no lock.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/published_value.h"

namespace lorvane::fealt {

inline constexpr std::string_view FEALT_DATASET = "fealt";

// The state fields with their cache keys, in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> CACHE_KEYS = {{
    {"friends", "friends"},
    {"records", "fealt_circle_records"},
    {"summary", "fealt_circle_summary"},
    {"revisions", "fealt_circle_revisions"},
    {"network_versions", "fealt_network_versions"},
    {"choices", "fealt_network_choices"},
    {"membership", "fealt_network_membership"},
}};
// Cache keys of the subsystem that are not state fields.
inline constexpr std::string_view FEALT_LEADERBOARD_KEY = "fealt_leaderboard";
inline constexpr std::string_view ORSENDI_FEALT_KEY = "orsendi_fealt";

inline constexpr std::string_view UNKNOWN_FEALT_STATE_FIELD = "Unknown Fealt state field";
// Followed by the field name.
inline constexpr std::string_view INVALID_FEALT_STATE_FIELD = "Invalid Fealt state field: ";
inline constexpr std::string_view FEALT_CACHE_FIELDS_USE_STATE = "Fealt cache fields must use state updates";

// The identity the state belongs to.
struct FealtScope {
    // Server origin of the account server and the user id as text.
    std::pair<std::string, std::string> account;
    // Always a normalized region.
    std::string region = "UNKNOWN";
    std::optional<std::int64_t> universe_id;
    std::string universe_uid;

    friend bool operator==(const FealtScope&, const FealtScope&) = default;
};

// {"account": [origin, user id], "region", "universe_id" (null when none),
// "universe_uid"}.
[[nodiscard]] Value scope_value(const FealtScope& scope);

// One committed state. Its record fields are friends, records, summary,
// revisions, network_versions, choices, scope (as scope_value), revision and
// membership.
class FealtSnapshot final : public Object {
public:
    FealtSnapshot(std::array<Value, 7> values, FealtScope scope, std::int64_t revision);

    [[nodiscard]] const Value& friends() const noexcept { return values_[0]; }
    [[nodiscard]] const Value& records() const noexcept { return values_[1]; }
    [[nodiscard]] const Value& summary() const noexcept { return values_[2]; }
    [[nodiscard]] const Value& revisions() const noexcept { return values_[3]; }
    [[nodiscard]] const Value& network_versions() const noexcept { return values_[4]; }
    [[nodiscard]] const Value& choices() const noexcept { return values_[5]; }
    [[nodiscard]] const Value& membership() const noexcept { return values_[6]; }
    [[nodiscard]] const FealtScope& scope() const noexcept { return scope_; }
    // Registry stamp of "fealt" this snapshot was published under; 0 before
    // the first publication.
    [[nodiscard]] std::int64_t revision() const noexcept { return revision_; }
    // The seven state fields in CACHE_KEYS order.
    [[nodiscard]] const std::array<Value, 7>& values() const noexcept { return values_; }
    // A state field by name (null for any other name).
    [[nodiscard]] const Value& field(std::string_view name) const noexcept;

    [[nodiscard]] std::string_view type_name() const noexcept override { return "FealtSnapshot"; }
    [[nodiscard]] std::optional<std::vector<Value>> record_fields() const override;
    [[nodiscard]] std::optional<Value> record_field(std::string_view name) const override;

private:
    std::array<Value, 7> values_;
    FealtScope scope_;
    std::int64_t revision_;
};

using FealtSnapshotPtr = std::shared_ptr<const FealtSnapshot>;

// One write. Fields and cache updates are (name, value) pairs.
struct FealtCommit {
    bool persist = true;
    std::optional<FealtScope> expected_scope;
    bool reconcile = false;
    std::vector<Value::Entry> cache_updates;
    std::vector<Value::Entry> fields;
};

// A rebinding; an absent member keeps the scope's field.
struct FealtBind {
    std::optional<std::pair<std::string, std::string>> account;
    std::optional<std::string> region;
    std::optional<std::int64_t> universe_id;
    std::optional<std::string> universe_uid;
};

// The empty state: empty lists for friends and records, empty maps otherwise.
[[nodiscard]] const std::array<Value, 7>& empty_fealt_values();

// The reconcile rule: every entry with provider "network", not the own
// account, whose id (as text) has a boolean choice gets status "accepted" or
// "unfealted" by that choice. Other entries and non-map items stay.
[[nodiscard]] Value reconcile_fealt_friends(const Value& friends, const Value& choices);

class FealtStateStore {
public:
    // Receives one map of cache key to value.
    using PersistFunction = std::function<void(const Value& map)>;
    using CacheReader = std::function<Value(std::string_view key)>;
    using ManyReader = std::function<std::map<std::string, Value>(std::span<const std::string> keys)>;

    // The initial map (field name to value; null or empty for none) is
    // validated as a commit's fields and reconciled. Without a registry a
    // private one is made; "fealt" is registered for a fresh owner id, so a
    // second owner on the same registry is refused by the registry.
    explicit FealtStateStore(std::pair<std::string, std::string> account, const Value& initial = Value(),
                             PersistFunction persist = {},
                             std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    FealtStateStore(const FealtStateStore&) = delete;
    FealtStateStore& operator=(const FealtStateStore&) = delete;

    // The seven fields (by field name) read from the cache: a stored value
    // counts only when it has the field's kind; anything else gives the
    // field's empty value. With a many-key reader all keys are read in one
    // call. Never fails on content.
    [[nodiscard]] static Value read_cache(const CacheReader& one, const std::optional<ManyReader>& many = {});

    // Lock-free.
    [[nodiscard]] FealtSnapshotPtr snapshot() const { return published_->load(); }
    // The lease reader of dataset "fealt": the snapshot as an object value.
    [[nodiscard]] runtime::SourceReader lease_reader() const;
    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept {
        return versions_;
    }
    [[nodiscard]] const runtime::DatasetKey& key() const noexcept { return key_; }

    // True without a scope; otherwise when account, universe id and uid
    // equal the current ones (the region is not compared).
    [[nodiscard]] bool accepts(const std::optional<FealtScope>& scope) const;

    // The one write path: true when admitted (also when nothing changed),
    // false when the expected scope is no longer accepted.
    bool commit(FealtCommit request);
    // A commit without persisting.
    bool restore(std::vector<Value::Entry> fields);
    // Sets the status of the entry whose id (as text) is the target's and the
    // target's choice; false for an absent id or the own entry.
    bool set_fealted(const Value& target, bool fealted);
    // Commits choices with the target's entry set; entries are not reconciled.
    bool set_choice(const Value& target, bool fealted, std::optional<FealtScope> expected_scope = {});
    // Rebinds the scope; a boundary (another account, or another universe
    // after a known one) publishes the empty state. Nothing is persisted.
    FealtSnapshotPtr bind(const FealtBind& request);
    // The empty state, in memory only.
    void clear();

private:
    using Published = runtime::PublishedValue<FealtSnapshot>;

    void publish_locked(std::array<Value, 7> values, const FealtScope& scope);

    mutable std::recursive_mutex lock_;
    PersistFunction persist_;
    std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    std::string owner_id_;
    runtime::DatasetKey key_;
    std::shared_ptr<Published> published_;
};

}  // namespace lorvane::fealt
