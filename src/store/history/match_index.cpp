#include "store/history/match_index.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "contract/regions.h"

namespace lorvane::store {

namespace {

Value scalar_or_none(const Value* value) {
    if (value == nullptr) return {};
    if (value->is_string() || value->is_number() || value->is_bool()) return *value;
    return {};
}

bool id_less(const Value& a, const Value& b) noexcept { return a.as_string() < b.as_string(); }

bool entry_less(const MatchIndexStore::Entry& a, const MatchIndexStore::Entry& b) noexcept {
    return a->order < b->order;
}

// The ids leaving and joining each bucket of one map, applied in one merge
// pass per touched bucket. Each id appears at most once on either side.
struct BucketEdits {
    struct Edit {
        std::vector<Value> removed;
        std::vector<Value> added;
    };
    std::unordered_map<Value, Edit, ValueHash> edits;

    void remove(const Value& key, const Value& id) { edits[key].removed.push_back(id); }
    void add(const Value& key, const Value& id) { edits[key].added.push_back(id); }

    void apply(MatchIndexStore::Buckets& buckets) {
        for (auto& [key, edit] : edits) {
            const auto held = buckets.find(key);
            const MatchIndexStore::IdSet* before = held == buckets.end() ? nullptr : held->second.get();
            // The ids come in the sorted order of the touched ids, so this is
            // mostly a check.
            if (!std::is_sorted(edit.removed.begin(), edit.removed.end(), id_less)) {
                std::sort(edit.removed.begin(), edit.removed.end(), id_less);
            }
            if (!std::is_sorted(edit.added.begin(), edit.added.end(), id_less)) {
                std::sort(edit.added.begin(), edit.added.end(), id_less);
            }
            const std::size_t held_size = before != nullptr ? before->size() : 0;
            auto set = std::make_shared<MatchIndexStore::IdSet>();
            if (!few_sequence_edits(edit.removed.size() + edit.added.size(), held_size)) {
                *set = merged(before, edit);
            } else if (before != nullptr) {
                *set = *before;
                edit_in_place(*set, edit);
            } else {
                for (const Value& id : edit.added) set->push_back(id);
            }
            if (set->empty()) {
                if (held != buckets.end()) buckets.erase(held);
            } else if (held != buckets.end()) {
                held->second = std::move(set);
            } else {
                buckets.emplace(key, std::move(set));
            }
        }
    }

private:
    // The bucket made anew in one merge pass over the held ids: the way for
    // edits as large as a good part of the bucket.
    static MatchIndexStore::IdSet merged(const MatchIndexStore::IdSet* before, const Edit& edit) {
        MatchIndexStore::IdSet::Builder set;
        set.reserve((before ? before->size() : 0) + edit.added.size());
        auto next = edit.added.begin();
        auto gone = edit.removed.begin();
        if (before != nullptr) {
            for (const Value& id : *before) {
                while (next != edit.added.end() && id_less(*next, id)) set.push_back(*next++);
                while (gone != edit.removed.end() && id_less(*gone, id)) ++gone;
                // The same id joining again replaces the held one.
                if (next != edit.added.end() && next->as_string() == id.as_string()) {
                    set.push_back(*next++);
                    continue;
                }
                if (gone != edit.removed.end() && gone->as_string() == id.as_string()) continue;
                set.push_back(id);
            }
        }
        while (next != edit.added.end()) set.push_back(*next++);
        return std::move(set).finish();
    }

    // The same edit id by id, each a search and a path copy in the shared
    // bucket. The ids come sorted, so each search starts just past the last.
    static void edit_in_place(MatchIndexStore::IdSet& set, const Edit& edit) {
        std::size_t hint = 0;
        const auto position = [&set, &hint](const Value& id) {
            return set.partition_point_near(hint, [&id](const Value& held) { return id_less(held, id); });
        };
        const auto holds_at = [&set](std::size_t at, const Value& id) {
            return at < set.size() && set[at].as_string() == id.as_string();
        };
        for (const Value& id : edit.removed) {
            // An id joining again is replaced below instead.
            if (std::binary_search(edit.added.begin(), edit.added.end(), id, id_less)) continue;
            const std::size_t at = position(id);
            if (holds_at(at, id)) set.erase(at);
            hint = at;
        }
        hint = 0;
        for (const Value& id : edit.added) {
            const std::size_t at = position(id);
            if (holds_at(at, id)) {
                set.assign(at, id);
            } else {
                set.insert(at, id);
            }
            hint = at + 1;
        }
    }
};

Value key_text(std::string_view text) { return Value(text); }

// Eight bytes of a text from `from` on as one number (missing bytes as
// zero): texts whose heads differ compare as their heads do, so a sort over
// large arrays mostly decides without reading the texts themselves.
std::uint64_t index_text_head(std::string_view text, std::size_t from = 0) noexcept {
    std::uint64_t head = 0;
    for (std::size_t i = from; i < from + 8; ++i) {
        head = (head << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
    }
    return head;
}

// One record of a fresh build: its key (the text the maps hold it by), its
// entry and where it stood in the input.
struct IndexBuildItem {
    Value key;
    MatchIndexStore::Entry entry;
    // The record, held until it goes into the record map.
    Value record;
    std::size_t position = 0;
    std::uint32_t shard = 0;
};

// A sort key of a build item: the heads of its texts and the item. Two keys
// whose heads cover texts of equal length entirely hold equal texts.
struct IndexSortKey {
    std::uint64_t heads[4] = {};
    std::uint32_t lengths[2] = {};
    std::uint32_t item = 0;
};

// The key of a text sort (ids): heads of its first sixteen bytes.
IndexSortKey index_id_key(std::string_view id, std::uint32_t item) {
    IndexSortKey key;
    key.heads[0] = index_text_head(id);
    key.heads[1] = index_text_head(id, 8);
    key.item = item;
    return key;
}

// The key of an order sort: sixteen bytes of played_at and of played_at_utc.
IndexSortKey index_order_key(const RecordOrder& order, std::uint32_t item) {
    IndexSortKey key;
    key.heads[0] = index_text_head(order.played_at);
    key.heads[1] = index_text_head(order.played_at, 8);
    key.heads[2] = index_text_head(order.played_at_utc);
    key.heads[3] = index_text_head(order.played_at_utc, 8);
    key.lengths[0] = static_cast<std::uint32_t>(std::min<std::size_t>(order.played_at.size(), 17));
    key.lengths[1] = static_cast<std::uint32_t>(std::min<std::size_t>(order.played_at_utc.size(), 17));
    key.item = item;
    return key;
}

// Whether the heads decide a < b (true or false); nothing when the texts
// must be read.
std::optional<bool> index_heads_less(const IndexSortKey& a, const IndexSortKey& b, int pairs) noexcept {
    for (int pair = 0; pair < pairs; ++pair) {
        for (int half = 0; half < 2; ++half) {
            const std::uint64_t x = a.heads[pair * 2 + half];
            const std::uint64_t y = b.heads[pair * 2 + half];
            if (x != y) return x < y;
        }
        // Equal heads: the texts are equal only when both fit in them.
        if (pair + 1 == pairs || a.lengths[pair] != b.lengths[pair] || a.lengths[pair] > 16) return std::nullopt;
    }
    return std::nullopt;
}

// The id buckets of one map while a fresh build fills them in id order.
class IndexBucketFill {
public:
    void add(const Value& key, const Value& id) {
        // Runs of one key are common (the region and status maps hold a few
        // keys), so the last bucket is tried before the table.
        if (last_ == nullptr || !(last_key_ == key)) {
            last_ = &sets_[key];
            last_key_ = key;
        }
        last_->push_back(id);
    }
    void finish(MatchIndexStore::Buckets& into) {
        for (auto& [key, set] : sets_) {
            into.emplace(key, std::make_shared<const MatchIndexStore::IdSet>(std::move(set).finish()));
        }
    }

private:
    std::unordered_map<Value, MatchIndexStore::IdSet::Builder, ValueHash> sets_;
    MatchIndexStore::IdSet::Builder* last_ = nullptr;
    Value last_key_;
};

}  // namespace

bool is_deleted_record(const Value& record) noexcept {
    const Value* deleted = record.find("deleted");
    if (deleted == nullptr) return false;
    switch (deleted->kind()) {
        case Value::Kind::null: return false;
        case Value::Kind::boolean: return deleted->as_bool();
        case Value::Kind::integer:
        case Value::Kind::real: return deleted->as_double() != 0.0;
        case Value::Kind::string: return !deleted->as_string().empty();
        case Value::Kind::object: return true;
        default: return deleted->size() != 0;
    }
}

MatchIndexKeys index_keys(const Value& record) {
    MatchIndexKeys keys;
    keys.order = record_order(record);
    keys.region = contract::record_region(record);
    keys.author = scalar_or_none(record.find("author_id"));
    keys.deck = scalar_or_none(record.find("deck"));
    keys.status = std::string(is_deleted_record(record) ? STATUS_DELETED : STATUS_ACTIVE);
    return keys;
}

Value record_key(const Value& record) {
    const Value* id = record.find("id");
    if (id != nullptr && id->is_string()) return *id;
    if (id == nullptr || id->is_null()) return Value("");
    return Value(text_form(*id));
}

MatchIndexStore::MatchIndexStore(std::int64_t source_revision, std::shared_ptr<const Data> data)
    : source_revision_(source_revision), data_(std::move(data)) {}

std::shared_ptr<const MatchIndexStore> MatchIndexStore::create(std::int64_t source_revision) {
    static const auto empty = std::make_shared<const Data>();
    return std::make_shared<const MatchIndexStore>(source_revision, empty);
}

const MatchIndexKeys* MatchIndexStore::find(std::string_view id) const noexcept {
    const auto it = data_->keys.find(id);
    return it == data_->keys.end() ? nullptr : it->second.get();
}

std::shared_ptr<const MatchIndexStore> MatchIndexStore::stamped(std::int64_t revision) const {
    if (revision == source_revision_) return shared_from_this();
    return std::make_shared<const MatchIndexStore>(revision, data_);
}

std::shared_ptr<const MatchIndexStore> MatchIndexStore::build(std::span<const Value> records,
                                                              std::int64_t source_revision,
                                                              ShardedIdMap<Value>* by_key,
                                                              std::vector<std::size_t>* positions) {
    auto data = std::make_shared<Data>();
    if (positions != nullptr) positions->clear();
    data->keys.reserve(records.size());
    if (by_key != nullptr) by_key->reserve(by_key->size() + records.size());
    // One pass over the records, each read once while it is in cache.
    std::vector<IndexBuildItem> items;
    items.reserve(records.size());
    std::vector<std::uint32_t> shard_sizes(KeyMap::SHARDS + 1, 0);
    for (std::size_t at = 0; at < records.size(); ++at) {
        const Value& record = records[at];
        IndexBuildItem& item = items.emplace_back();
        item.key = record_key(record);
        item.entry = std::make_shared<const MatchIndexKeys>(index_keys(record));
        if (by_key != nullptr) item.record = record;
        item.position = at;
        item.shard = static_cast<std::uint32_t>(KeyMap::shard_index(item.key.as_string()));
        ++shard_sizes[item.shard + 1];
    }
    // The maps are filled shard by shard (a later record of one key still
    // after an earlier one), so each insert works in a table just used.
    for (std::size_t shard = 1; shard < shard_sizes.size(); ++shard) shard_sizes[shard] += shard_sizes[shard - 1];
    std::vector<std::uint32_t> by_shard(items.size());
    for (std::uint32_t i = 0; i < items.size(); ++i) by_shard[shard_sizes[items[i].shard]++] = i;
    bool repeated = false;
    constexpr std::size_t AHEAD = 8;
    for (std::size_t at = 0; at < by_shard.size(); ++at) {
        // Grouped by shard the items lie anywhere: each is asked for ahead.
        if (at + 2 * AHEAD < by_shard.size()) __builtin_prefetch(&items[by_shard[at + 2 * AHEAD]]);
        if (at + AHEAD < by_shard.size()) {
            const IndexBuildItem& ahead = items[by_shard[at + AHEAD]];
            __builtin_prefetch(ahead.entry.get());
            __builtin_prefetch(&ahead.key.as_string());
            if (ahead.record.is_map()) __builtin_prefetch(&ahead.record.as_map());
        }
        IndexBuildItem& item = items[by_shard[at]];
        if (!data->keys.insert_or_assign(item.key, item.entry)) repeated = true;
        if (by_key != nullptr) by_key->insert_or_assign(item.key, std::move(item.record));
    }
    if (repeated) {
        // A later record of a key replaced an earlier one: only the last
        // stays, held by the key object the map kept.
        std::erase_if(items, [&data](IndexBuildItem& item) {
            const auto held = data->keys.find(item.key);
            if (held->second != item.entry) return true;
            item.key = held->first;
            return false;
        });
    }

    // The order: the records' own order when they come sorted (as an
    // account file is read), else sorted by compact keys.
    const auto item_less = [&items](std::uint32_t a, std::uint32_t b) {
        return entry_less(items[a].entry, items[b].entry);
    };
    std::vector<std::uint32_t> ordered(items.size());
    for (std::uint32_t i = 0; i < ordered.size(); ++i) ordered[i] = i;
    if (!std::is_sorted(ordered.begin(), ordered.end(), item_less)) {
        std::vector<IndexSortKey> keys;
        keys.reserve(items.size());
        for (std::uint32_t i = 0; i < items.size(); ++i) keys.push_back(index_order_key(items[i].entry->order, i));
        std::sort(keys.begin(), keys.end(), [&item_less](const IndexSortKey& a, const IndexSortKey& b) {
            if (const std::optional<bool> less = index_heads_less(a, b, 2)) return *less;
            return item_less(a.item, b.item);
        });
        for (std::size_t i = 0; i < keys.size(); ++i) ordered[i] = keys[i].item;
    }
    Order::Builder order;
    order.reserve(ordered.size());
    if (positions != nullptr) positions->reserve(ordered.size());
    for (const std::uint32_t item : ordered) {
        order.push_back(items[item].entry);
        if (positions != nullptr) positions->push_back(items[item].position);
    }
    data->order = std::move(order).finish();

    // The buckets, filled in id order so each comes out sorted.
    std::vector<IndexSortKey> by_id;
    by_id.reserve(items.size());
    for (std::uint32_t i = 0; i < items.size(); ++i) by_id.push_back(index_id_key(items[i].key.as_string(), i));
    std::sort(by_id.begin(), by_id.end(), [&items](const IndexSortKey& a, const IndexSortKey& b) {
        if (const std::optional<bool> less = index_heads_less(a, b, 1)) return *less;
        return id_less(items[a.item].key, items[b.item].key);
    });
    IndexBucketFill regions;
    IndexBucketFill authors;
    IndexBucketFill decks;
    IndexBucketFill statuses;
    Value region_key;
    Value status_key;
    // In id order the items, their entries and their id texts lie anywhere
    // in memory: each is asked for a few steps before it is read.
    for (std::size_t at = 0; at < by_id.size(); ++at) {
        if (at + 2 * AHEAD < by_id.size()) __builtin_prefetch(&items[by_id[at + 2 * AHEAD].item]);
        if (at + AHEAD < by_id.size()) {
            const IndexBuildItem& ahead = items[by_id[at + AHEAD].item];
            __builtin_prefetch(ahead.entry.get());
            __builtin_prefetch(&ahead.key.as_string());
        }
        const IndexBuildItem& item = items[by_id[at].item];
        const MatchIndexKeys& keys = *item.entry;
        if (!region_key.is_string() || region_key.as_string() != keys.region) region_key = key_text(keys.region);
        if (!status_key.is_string() || status_key.as_string() != keys.status) status_key = key_text(keys.status);
        regions.add(region_key, item.key);
        authors.add(keys.author, item.key);
        decks.add(keys.deck, item.key);
        statuses.add(status_key, item.key);
    }
    regions.finish(data->by_region);
    authors.finish(data->by_author);
    decks.finish(data->by_deck);
    statuses.finish(data->by_status);
    return std::make_shared<const MatchIndexStore>(source_revision, std::move(data));
}

std::shared_ptr<const MatchIndexStore> MatchIndexStore::apply_delta(std::span<const Value> records,
                                                                    std::span<const std::string> removed,
                                                                    bool clear) const {
    // Records into an empty start: the whole store is made in one pass.
    if ((clear || data_->order.empty()) && !records.empty()) return build(records, source_revision_);
    static const Data empty_data;
    const Data& base = clear ? empty_data : *data_;
    bool changed = clear && !data_->order.empty();

    KeyMap keys;
    bool keys_copied = false;
    const auto own_keys = [&]() -> KeyMap& {
        if (!keys_copied) {
            keys = base.keys;
            keys_copied = true;
        }
        return keys;
    };
    const auto current_keys = [&]() -> const KeyMap& { return keys_copied ? keys : base.keys; };
    // Ids whose entry left or changed; their final entries are settled at the end.
    std::vector<Value> touched;

    for (const std::string& id : removed) {
        const KeyMap& held = current_keys();
        const auto it = held.find(std::string_view(id));
        if (it == held.end()) continue;
        touched.push_back(it->first);
        own_keys().erase(std::string_view(id));
        changed = true;
    }
    for (const Value& record : records) {
        MatchIndexKeys computed = index_keys(record);
        const Value id_key = record_key(record);
        const KeyMap& held = current_keys();
        const auto it = held.find(id_key);
        if (it != held.end() && *it->second == computed) continue;
        auto entry = std::make_shared<const MatchIndexKeys>(std::move(computed));
        own_keys().insert_or_assign(id_key, std::move(entry));
        touched.push_back(id_key);
        changed = true;
    }

    if (!changed) return shared_from_this();

    {
        // Sorted by their texts, read once each: a large delta sorts
        // without going through every id's Value at each comparison.
        std::vector<std::pair<std::string_view, std::size_t>> texts;
        texts.reserve(touched.size());
        for (std::size_t i = 0; i < touched.size(); ++i) texts.emplace_back(touched[i].as_string(), i);
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    texts.end());
        std::vector<Value> sorted;
        sorted.reserve(texts.size());
        for (const auto& [text, at] : texts) sorted.push_back(touched[at]);
        touched = std::move(sorted);
    }
    auto data = std::make_shared<Data>();
    data->keys = keys_copied ? std::move(keys) : base.keys;
    std::vector<std::size_t> dropped;
    std::vector<const Entry*> leaving;
    std::vector<Entry> joined;
    BucketEdits regions;
    BucketEdits authors;
    BucketEdits decks;
    BucketEdits statuses;
    for (const Value& id : touched) {
        const auto old = base.keys.find(id);
        const auto now = data->keys.find(id);
        const MatchIndexKeys* before = old != base.keys.end() ? old->second.get() : nullptr;
        const MatchIndexKeys* after = now != data->keys.end() ? now->second.get() : nullptr;
        if (before != nullptr) leaving.push_back(&old->second);
        if (after != nullptr) joined.push_back(now->second);
        // A bucket takes the edit only when the id's key in that map changed,
        // so the large buckets (a status, a region) stay shared when a record
        // keeps its key there.
        const bool moved_region = before == nullptr || after == nullptr || before->region != after->region;
        const bool moved_author = before == nullptr || after == nullptr || before->author != after->author;
        const bool moved_deck = before == nullptr || after == nullptr || before->deck != after->deck;
        const bool moved_status = before == nullptr || after == nullptr || before->status != after->status;
        if (before != nullptr) {
            if (moved_region) regions.remove(key_text(before->region), old->first);
            if (moved_author) authors.remove(before->author, old->first);
            if (moved_deck) decks.remove(before->deck, old->first);
            if (moved_status) statuses.remove(key_text(before->status), old->first);
        }
        if (after != nullptr) {
            if (moved_region) regions.add(key_text(after->region), now->first);
            if (moved_author) authors.add(after->author, now->first);
            if (moved_deck) decks.add(after->deck, now->first);
            if (moved_status) statuses.add(key_text(after->status), now->first);
        }
    }

    // Where the leaving entries stand, found in their order so that each
    // search starts just past the last one.
    std::sort(leaving.begin(), leaving.end(), [](const Entry* a, const Entry* b) { return entry_less(*a, *b); });
    dropped.reserve(leaving.size());
    std::size_t leaving_hint = 0;
    for (const Entry* entry : leaving) {
        const std::size_t at = base.order.partition_point_near(
            leaving_hint, [entry](const Entry& held) { return entry_less(held, *entry); });
        if (at == base.order.size() || base.order[at]->order != (*entry)->order) {
            throw ValueError(std::string(INCONSISTENT_HISTORY_INDEX));
        }
        dropped.push_back(at);
        leaving_hint = at + 1;
    }

    // The order: the held entries less the dropped ones, merged with the
    // sorted joins; a small delta edits the shared order in place of a merge.
    std::sort(joined.begin(), joined.end(), entry_less);
    std::sort(dropped.begin(), dropped.end());
    dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
    if (!few_sequence_edits(dropped.size() + joined.size(), base.order.size())) {
        Order::Builder order;
        order.reserve(base.order.size() - dropped.size() + joined.size());
        auto next_drop = dropped.begin();
        auto next_join = joined.begin();
        std::size_t i = 0;
        for (const Entry& held : base.order) {
            if (next_drop != dropped.end() && *next_drop == i++) {
                ++next_drop;
                continue;
            }
            while (next_join != joined.end() && entry_less(*next_join, held)) order.push_back(*next_join++);
            order.push_back(held);
        }
        while (next_join != joined.end()) order.push_back(*next_join++);
        data->order = std::move(order).finish();
    } else {
        data->order = base.order;
        for (auto at = dropped.rbegin(); at != dropped.rend(); ++at) data->order.erase(*at);
        // The joins in order, each searched from just past the last.
        std::size_t joined_hint = 0;
        for (const Entry& entry : joined) {
            const std::size_t at = data->order.partition_point_near(
                joined_hint, [&entry](const Entry& held) { return entry_less(held, entry); });
            data->order.insert(at, entry);
            joined_hint = at + 1;
        }
    }

    data->by_region = base.by_region;
    data->by_author = base.by_author;
    data->by_deck = base.by_deck;
    data->by_status = base.by_status;
    regions.apply(data->by_region);
    authors.apply(data->by_author);
    decks.apply(data->by_deck);
    statuses.apply(data->by_status);
    return std::make_shared<const MatchIndexStore>(source_revision_, std::move(data));
}

}  // namespace lorvane::store
