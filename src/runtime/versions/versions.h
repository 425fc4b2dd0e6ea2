#pragma once

// The immutable records of versioning: dataset keys and stamps, the scope a
// piece of work was done for, the versions it read (and the values read with
// them), and what one registry commit changed. Each record checks itself when
// it is built, so none ever holds an invalid value.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/value.h"

namespace lorvane::runtime {

inline constexpr std::string_view DATASET_NAME_REQUIRED = "Dataset name is required";
inline constexpr std::string_view DATASET_PARTITION_REQUIRED = "Dataset partition is required";
inline constexpr std::string_view UNKNOWN_REGION_SCOPE_MODE = "Unknown region scope mode";
inline constexpr std::string_view EPOCHS_NONNEGATIVE = "Epochs must be nonnegative integers";
inline constexpr std::string_view INVALID_DATASET_REVISION = "Invalid dataset revision";
inline constexpr std::string_view DUPLICATE_DATASET_DEPENDENCY = "Duplicate dataset dependency";
inline constexpr std::string_view LEASE_SOURCES_MISMATCH = "Lease sources must match declared dependencies";
inline constexpr std::string_view TIME_BUCKETS_IDENTIFIERS = "Time buckets must be immutable identifiers";
inline constexpr std::string_view TIME_BUCKETS_FINITE = "Time buckets must be finite";

inline constexpr std::string_view ALL_PARTITION = "ALL";
inline constexpr std::string_view OWNED_COLLECTION = "owned_collection";

// A dataset name with its partition. Ordered by dataset, then partition.
class DatasetKey {
public:
    DatasetKey(std::string dataset, std::string partition = std::string(ALL_PARTITION));

    [[nodiscard]] const std::string& dataset() const noexcept { return dataset_; }
    [[nodiscard]] const std::string& partition() const noexcept { return partition_; }
    // "dataset/partition", the form error texts name a key by.
    [[nodiscard]] std::string text() const { return dataset_ + "/" + partition_; }

    friend auto operator<=>(const DatasetKey&, const DatasetKey&) = default;
    friend bool operator==(const DatasetKey&, const DatasetKey&) = default;

private:
    std::string dataset_;
    std::string partition_;
};

// A dataset named by its name alone, or by its key.
using DatasetRef = std::variant<std::string, DatasetKey>;

// The text of the missing-key error for a key a record or registry does not hold.
[[nodiscard]] std::string unknown_dataset_key_text(const DatasetKey& key);

// The identities that work is done for. The first seven fields are the private
// identity of a session; region_scope and region_mode are its region view.
class OperationScope {
public:
    struct Fields {
        std::string profile_id;
        std::int64_t session_epoch = 0;
        std::optional<std::string> account_id;
        std::string session_owner_id;
        std::int64_t universe_epoch = 0;
        std::string universe_uid;
        std::string universe_owner_id;
        std::string region_scope = "UNKNOWN";
        std::string region_mode = "active";  // "active" or "explicit"

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    explicit OperationScope(Fields fields);

    [[nodiscard]] const Fields& fields() const noexcept { return fields_; }
    [[nodiscard]] const std::string& profile_id() const noexcept { return fields_.profile_id; }
    [[nodiscard]] std::int64_t session_epoch() const noexcept { return fields_.session_epoch; }
    [[nodiscard]] const std::optional<std::string>& account_id() const noexcept { return fields_.account_id; }
    [[nodiscard]] const std::string& session_owner_id() const noexcept { return fields_.session_owner_id; }
    [[nodiscard]] std::int64_t universe_epoch() const noexcept { return fields_.universe_epoch; }
    [[nodiscard]] const std::string& universe_uid() const noexcept { return fields_.universe_uid; }
    [[nodiscard]] const std::string& universe_owner_id() const noexcept { return fields_.universe_owner_id; }
    [[nodiscard]] const std::string& region_scope() const noexcept { return fields_.region_scope; }
    [[nodiscard]] const std::string& region_mode() const noexcept { return fields_.region_mode; }

    // True when the first seven fields are equal.
    [[nodiscard]] bool same_identity(const OperationScope& other) const noexcept;

    friend bool operator==(const OperationScope&, const OperationScope&) = default;

private:
    Fields fields_;
};

// The fields of OperationScope, by the names that subscriptions and dependency
// nodes declare them with.
enum class ScopeField : std::uint8_t {
    profile_id,
    session_epoch,
    account_id,
    session_owner_id,
    universe_epoch,
    universe_uid,
    universe_owner_id,
    region_scope,
    region_mode,
};

inline constexpr std::array<std::string_view, 9> SCOPE_FIELD_NAMES{
    "profile_id",   "session_epoch",     "account_id",   "session_owner_id", "universe_epoch",
    "universe_uid", "universe_owner_id", "region_scope", "region_mode",
};

// The seven fields of a session's private identity, in declaration order.
inline constexpr std::array<ScopeField, 7> PRIVATE_SCOPE_FIELDS{
    ScopeField::profile_id,     ScopeField::session_epoch, ScopeField::account_id,
    ScopeField::session_owner_id, ScopeField::universe_epoch, ScopeField::universe_uid,
    ScopeField::universe_owner_id,
};

[[nodiscard]] std::optional<ScopeField> parse_scope_field(std::string_view name) noexcept;
[[nodiscard]] std::string_view scope_field_name(ScopeField field) noexcept;
// True when the two scopes hold different values in that field.
[[nodiscard]] bool scope_field_differs(const OperationScope& a, const OperationScope& b, ScopeField field) noexcept;

// A dataset key with its revision.
class DatasetStamp {
public:
    DatasetStamp(DatasetKey key, std::int64_t revision);

    [[nodiscard]] const DatasetKey& key() const noexcept { return key_; }
    [[nodiscard]] std::int64_t revision() const noexcept { return revision_; }

    friend bool operator==(const DatasetStamp&, const DatasetStamp&) = default;

private:
    DatasetKey key_;
    std::int64_t revision_;
};

// The versions one piece of work read; stamps are held sorted by key.
class DataVersionVector {
public:
    DataVersionVector(std::string registry_id, OperationScope scope, std::vector<DatasetStamp> stamps);

    [[nodiscard]] const std::string& registry_id() const noexcept { return registry_id_; }
    [[nodiscard]] const OperationScope& scope() const noexcept { return scope_; }
    [[nodiscard]] const std::vector<DatasetStamp>& stamps() const noexcept { return stamps_; }

    // The key a name or key stands for in this vector: a key as it is; a name
    // with the given partition, else the scope's region for
    // "owned_collection", else "ALL".
    [[nodiscard]] DatasetKey resolve(const DatasetRef& ref, const std::optional<std::string>& partition = {}) const;
    // The revision of a held key; a key the vector does not hold is a MissingKeyError.
    [[nodiscard]] std::int64_t revision(const DatasetRef& ref, const std::optional<std::string>& partition = {}) const;
    [[nodiscard]] const DatasetStamp* find(const DatasetKey& key) const noexcept;

    friend bool operator==(const DataVersionVector&, const DataVersionVector&) = default;

private:
    std::string registry_id_;
    OperationScope scope_;
    std::vector<DatasetStamp> stamps_;
};

// A version vector together with the frozen value read for each of its keys.
class SnapshotLease {
public:
    SnapshotLease(DataVersionVector versions, std::map<DatasetKey, Value> sources);

    [[nodiscard]] const DataVersionVector& versions() const noexcept { return versions_; }
    [[nodiscard]] const std::map<DatasetKey, Value>& sources() const noexcept { return sources_; }
    // The value read for a key, resolved as the vector resolves it; a key the
    // lease does not hold is a MissingKeyError.
    [[nodiscard]] const Value& source(const DatasetRef& ref, const std::optional<std::string>& partition = {}) const;

    friend bool operator==(const SnapshotLease&, const SnapshotLease&) = default;

private:
    DataVersionVector versions_;
    std::map<DatasetKey, Value> sources_;
};

// One dataset key's change in one commit.
class CommittedDomainEvent {
public:
    struct Fields {
        DatasetKey key;
        std::int64_t old_stamp;
        std::int64_t new_stamp;
        OperationScope scope;
        std::int64_t sequence;
        std::string operation_id;
        bool affects_all = true;
        // Narrowing hints, meaningful only when affects_all is false.
        std::vector<std::string> changed_ids;
        std::vector<std::vector<std::string>> changed_pairs;
        // Text, integer or finite double items.
        std::vector<Value> time_buckets;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    explicit CommittedDomainEvent(Fields fields);

    [[nodiscard]] const Fields& fields() const noexcept { return fields_; }
    [[nodiscard]] const DatasetKey& key() const noexcept { return fields_.key; }
    [[nodiscard]] std::int64_t old_stamp() const noexcept { return fields_.old_stamp; }
    [[nodiscard]] std::int64_t new_stamp() const noexcept { return fields_.new_stamp; }
    [[nodiscard]] const OperationScope& scope() const noexcept { return fields_.scope; }
    [[nodiscard]] std::int64_t sequence() const noexcept { return fields_.sequence; }
    [[nodiscard]] const std::string& operation_id() const noexcept { return fields_.operation_id; }
    [[nodiscard]] bool affects_all() const noexcept { return fields_.affects_all; }
    [[nodiscard]] const std::vector<std::string>& changed_ids() const noexcept { return fields_.changed_ids; }
    [[nodiscard]] const std::vector<std::vector<std::string>>& changed_pairs() const noexcept {
        return fields_.changed_pairs;
    }
    [[nodiscard]] const std::vector<Value>& time_buckets() const noexcept { return fields_.time_buckets; }

    friend bool operator==(const CommittedDomainEvent&, const CommittedDomainEvent&) = default;

private:
    Fields fields_;
};

// The narrowing hints of two events of one key united into `into`: those of
// `first`, then those of `second` that `first` lacks, each kept once.
void unite_event_hints(CommittedDomainEvent::Fields& into, const CommittedDomainEvent::Fields& first,
                       const CommittedDomainEvent::Fields& second);
// Changed ids, changed pairs and time buckets together.
[[nodiscard]] std::size_t event_hint_count(const CommittedDomainEvent::Fields& fields) noexcept;

// What one commit, or one merged run of commits, changed.
class VersionCommitReceipt {
public:
    VersionCommitReceipt(std::int64_t sequence, OperationScope previous_scope, OperationScope scope,
                         std::vector<CommittedDomainEvent> events = {});

    [[nodiscard]] std::int64_t sequence() const noexcept { return sequence_; }
    [[nodiscard]] const OperationScope& previous_scope() const noexcept { return previous_scope_; }
    [[nodiscard]] const OperationScope& scope() const noexcept { return scope_; }
    [[nodiscard]] const std::vector<CommittedDomainEvent>& events() const noexcept { return events_; }
    // At least one event, or a scope that differs from the previous one.
    [[nodiscard]] bool changed() const noexcept { return !events_.empty() || !(scope_ == previous_scope_); }

    friend bool operator==(const VersionCommitReceipt&, const VersionCommitReceipt&) = default;

private:
    std::int64_t sequence_;
    OperationScope previous_scope_;
    OperationScope scope_;
    std::vector<CommittedDomainEvent> events_;
};

}  // namespace lorvane::runtime

template <>
struct std::hash<lorvane::runtime::DatasetKey> {
    std::size_t operator()(const lorvane::runtime::DatasetKey& key) const noexcept {
        const std::size_t a = std::hash<std::string>{}(key.dataset());
        const std::size_t b = std::hash<std::string>{}(key.partition());
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

template <>
struct std::hash<lorvane::runtime::DatasetStamp> {
    std::size_t operator()(const lorvane::runtime::DatasetStamp& stamp) const noexcept {
        const std::size_t a = std::hash<lorvane::runtime::DatasetKey>{}(stamp.key());
        return a ^ (std::hash<std::int64_t>{}(stamp.revision()) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};
