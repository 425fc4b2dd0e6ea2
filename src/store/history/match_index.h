#pragma once

// MatchIndexStore: the small incremental indexes of one committed history,
// the sorted record order and id buckets by region, author, deck and status,
// which history queries intersect instead of scanning every record. A store is
// immutable and held by shared pointer; a delta makes a new store that shares
// every entry and every bucket it does not touch, and the order and the
// touched buckets are persistent sequences, so a small delta copies a few
// small nodes of them, not the whole history.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/value.h"
#include "store/history/persistent_sequence.h"
#include "store/history/sharded_id_map.h"
#include "store/records/record_order.h"

namespace lorvane::store {

inline constexpr std::string_view INCONSISTENT_HISTORY_INDEX = "Inconsistent history index";
inline constexpr std::string_view STATUS_ACTIVE = "active";
inline constexpr std::string_view STATUS_DELETED = "deleted";

// The index entry of one record.
struct MatchIndexKeys {
    RecordOrder order;
    // contract::record_region of the record.
    std::string region;
    // author_id / deck when it is text, a number or a bool; else null (none).
    Value author;
    Value deck;
    // "deleted" when `deleted` is truthy, else "active".
    std::string status;

    friend bool operator==(const MatchIndexKeys&, const MatchIndexKeys&) = default;
};

[[nodiscard]] MatchIndexKeys index_keys(const Value& record);

// The key a record is held by: its `id` text (the record's own shared text),
// or for an id of another kind its text_form, the same text record_order uses.
[[nodiscard]] Value record_key(const Value& record);

// True for `deleted` values that count as set: true, a non-zero number, a
// non-empty text or container, any object.
[[nodiscard]] bool is_deleted_record(const Value& record) noexcept;

// The records of a fresh build handed over one at a time, as a reader
// decodes them: each record's key, index entry, shard and compact order
// bytes are made while it is still in cache, so the build that follows sorts
// and fills the maps from compact data and reads no record's fields again.
class MatchIndexLoader {
public:
    // With a record map, the build puts every record there under its key.
    explicit MatchIndexLoader(ShardedIdMap<Value>* records_by_key = nullptr);

    // Room for about this many records (a hint: more may come).
    void reserve(std::size_t count);
    void add(Value record);
    [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }

private:
    friend class MatchIndexStore;
    struct Item {
        Value key;
        Value record;
        std::shared_ptr<const MatchIndexKeys> entry;
        // The record's order key as bytes (append_record_order_bytes) in
        // `bytes_`, and where its id part starts.
        std::size_t order_at = 0;
        std::uint32_t order_length = 0;
        std::uint32_t id_from = 0;
        std::uint32_t shard = 0;
    };
    std::vector<Item> items_;
    std::string bytes_;
    ShardedIdMap<Value>* records_by_key_ = nullptr;
    // Entries are made in blocks that they share, so they lie together.
    std::shared_ptr<MatchIndexKeys[]> block_;
    std::size_t block_size_ = 0;
    std::size_t block_used_ = 0;
    std::size_t expected_ = 0;
};

class MatchIndexStore : public std::enable_shared_from_this<MatchIndexStore> {
public:
    using Entry = std::shared_ptr<const MatchIndexKeys>;
    using Order = PersistentSequence<Entry>;
    // Ids (text Values) sorted by their text; never empty inside a store.
    using IdSet = PersistentSequence<Value>;
    using Bucket = std::shared_ptr<const IdSet>;
    // Key value (a text, a scalar author or deck, or null for none) → ids.
    using Buckets = std::unordered_map<Value, Bucket, ValueHash>;
    // Id text → entry; copies share every shard they do not edit.
    using KeyMap = ShardedIdMap<Entry>;

    // An empty store with the source revision.
    [[nodiscard]] static std::shared_ptr<const MatchIndexStore> create(std::int64_t source_revision = 0);

    [[nodiscard]] std::int64_t source_revision() const noexcept { return source_revision_; }
    // The order entries of every indexed record, ascending.
    [[nodiscard]] const Order& order() const noexcept { return data_->order; }
    [[nodiscard]] const KeyMap& keys() const noexcept { return data_->keys; }
    [[nodiscard]] const Buckets& by_region() const noexcept { return data_->by_region; }
    [[nodiscard]] const Buckets& by_author() const noexcept { return data_->by_author; }
    [[nodiscard]] const Buckets& by_deck() const noexcept { return data_->by_deck; }
    [[nodiscard]] const Buckets& by_status() const noexcept { return data_->by_status; }
    [[nodiscard]] std::size_t size() const noexcept { return data_->order.size(); }
    // The entry of an id, or null.
    [[nodiscard]] const MatchIndexKeys* find(std::string_view id) const noexcept;

    // The store after removing the ids and upserting the records (an empty
    // start that keeps this source revision when `clear`). This very store
    // when nothing changed. ValueError INCONSISTENT_HISTORY_INDEX when a
    // removed id's order triple is not where the binary search looks.
    [[nodiscard]] std::shared_ptr<const MatchIndexStore> apply_delta(std::span<const Value> records,
                                                                     std::span<const std::string> removed,
                                                                     bool clear = false) const;

    // The store apply_delta(records, {}) makes from an empty store, built in
    // one pass over the records with a single lookup per record. When given,
    // `by_key` also receives every record under its key (a later record of
    // one key replacing an earlier one), and `positions` the position in
    // `records` of the record behind each order entry (the last of its key).
    [[nodiscard]] static std::shared_ptr<const MatchIndexStore> build(std::span<const Value> records,
                                                                      std::int64_t source_revision = 0,
                                                                      ShardedIdMap<Value>* by_key = nullptr,
                                                                      std::vector<std::size_t>* positions = nullptr);

    // The same store from records handed to a loader (positions count in the
    // order they were added). With `sort_first`, the records are first put in
    // record order, records of equal order keys in the order they were added,
    // and then taken as build takes its records; the account file is read so.
    // `ordered`, when given, receives the record behind each order entry.
    [[nodiscard]] static std::shared_ptr<const MatchIndexStore> build(MatchIndexLoader&& loaded, bool sort_first,
                                                                      std::int64_t source_revision = 0,
                                                                      std::vector<std::size_t>* positions = nullptr,
                                                                      std::vector<Value>* ordered = nullptr);

    // This store when its source revision is the revision, else a store that
    // shares all its data and carries that revision.
    [[nodiscard]] std::shared_ptr<const MatchIndexStore> stamped(std::int64_t revision) const;

    struct Data {
        Order order;
        KeyMap keys;
        Buckets by_region;
        Buckets by_author;
        Buckets by_deck;
        Buckets by_status;
    };

    MatchIndexStore(std::int64_t source_revision, std::shared_ptr<const Data> data);

private:
    std::int64_t source_revision_ = 0;
    std::shared_ptr<const Data> data_;
};

}  // namespace lorvane::store
