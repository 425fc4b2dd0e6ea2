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
std::uint64_t index_text_head(std::string_view text, std::size_t from) noexcept {
    std::uint64_t head = 0;
    for (std::size_t i = from; i < from + 8; ++i) {
        head = (head << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
    }
    return head;
}

// Where a text of a compact sort lies in the build's bytes.
struct IndexTextSpan {
    std::size_t at = 0;
    std::uint32_t length = 0;
};

// One text of a compact sort: the sixteen bytes after the prefix that every
// text of the sort shares, as two numbers that decide most comparisons, and
// where the whole text lies.
struct IndexCompactKey {
    std::uint64_t heads[2] = {};
    std::size_t at = 0;
    std::uint32_t length = 0;
    // Its place before the sort: equal texts keep their order.
    std::uint32_t rank = 0;
};

// Sorts the items by their texts as bytes, items of equal texts in their
// given order. Only the compact keys and the bytes are read, never a record.
template <class TextOf>
void index_compact_sort(std::vector<std::uint32_t>& items, std::string_view bytes, const TextOf& text_of) {
    if (items.size() < 2) return;
    const IndexTextSpan first = text_of(items[0]);
    std::size_t shared = first.length;
    for (const std::uint32_t item : items) {
        if (shared == 0) break;
        const IndexTextSpan span = text_of(item);
        const char* a = bytes.data() + first.at;
        const char* b = bytes.data() + span.at;
        const std::size_t most = std::min<std::size_t>(shared, span.length);
        shared = static_cast<std::size_t>(std::mismatch(a, a + most, b).first - a);
    }
    std::vector<IndexCompactKey> keys(items.size());
    for (std::size_t rank = 0; rank < items.size(); ++rank) {
        const IndexTextSpan span = text_of(items[rank]);
        const std::string_view text = bytes.substr(span.at, span.length);
        IndexCompactKey& key = keys[rank];
        key.heads[0] = index_text_head(text, shared);
        key.heads[1] = index_text_head(text, shared + 8);
        key.at = span.at;
        key.length = span.length;
        key.rank = static_cast<std::uint32_t>(rank);
    }
    const std::size_t decided = shared + 16;
    std::sort(keys.begin(), keys.end(), [bytes, decided](const IndexCompactKey& a, const IndexCompactKey& b) {
        if (a.heads[0] != b.heads[0]) return a.heads[0] < b.heads[0];
        if (a.heads[1] != b.heads[1]) return a.heads[1] < b.heads[1];
        // The heads agree: the rest of the texts decide (a text that ends
        // within the heads is a prefix of the other, its missing bytes zero).
        if (a.length > decided || b.length > decided) {
            const std::string_view x =
                a.length > decided ? bytes.substr(a.at + decided, a.length - decided) : std::string_view();
            const std::string_view y =
                b.length > decided ? bytes.substr(b.at + decided, b.length - decided) : std::string_view();
            if (const int order = x.compare(y); order != 0) return order < 0;
        } else if (a.length != b.length) {
            return a.length < b.length;
        }
        return a.rank < b.rank;
    });
    const std::vector<std::uint32_t> given = items;
    for (std::size_t at = 0; at < keys.size(); ++at) items[at] = given[keys[at].rank];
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

// --- MatchIndexLoader ----------------------------------------------------

namespace {
constexpr std::size_t INDEX_ENTRY_BLOCK = 256;
}  // namespace

MatchIndexLoader::MatchIndexLoader(ShardedIdMap<Value>* records_by_key) : records_by_key_(records_by_key) {}

void MatchIndexLoader::reserve(std::size_t count) {
    expected_ = std::max(expected_, items_.size() + count);
    items_.reserve(expected_);
    // Played_at, played_at_utc and an id of the usual lengths.
    bytes_.reserve(expected_ * 80);
}

void MatchIndexLoader::add(Value record) {
    if (!block_ || block_used_ == block_size_) {
        // Blocks as large as the records still expected, within bounds.
        const std::size_t expected = expected_ > items_.size() ? expected_ - items_.size() : 0;
        block_size_ = std::clamp<std::size_t>(expected, 8, INDEX_ENTRY_BLOCK);
        block_ = std::make_shared<MatchIndexKeys[]>(block_size_);
        block_used_ = 0;
    }
    MatchIndexKeys& keys = block_[block_used_++];
    keys = index_keys(record);
    Item& item = items_.emplace_back();
    item.entry = std::shared_ptr<const MatchIndexKeys>(block_, &keys);
    item.key = record_key(record);
    item.order_at = bytes_.size();
    item.id_from = static_cast<std::uint32_t>(append_record_order_bytes(bytes_, keys.order) - item.order_at);
    item.order_length = static_cast<std::uint32_t>(bytes_.size() - item.order_at);
    item.shard = static_cast<std::uint32_t>(MatchIndexStore::KeyMap::shard_index(item.key.as_string()));
    item.record = std::move(record);
}

std::shared_ptr<const MatchIndexStore> MatchIndexStore::build(std::span<const Value> records,
                                                              std::int64_t source_revision,
                                                              ShardedIdMap<Value>* by_key,
                                                              std::vector<std::size_t>* positions) {
    MatchIndexLoader loader(by_key);
    loader.reserve(records.size());
    // Records given at once lie wherever they were made: the map of the one
    // a few steps ahead, then its first members, are asked for before the
    // loader reads them.
    constexpr std::size_t AHEAD = 4;
    constexpr std::size_t MEMBER_BYTES = 1024;
    for (std::size_t at = 0; at < records.size(); ++at) {
        if (at + 2 * AHEAD < records.size() && records[at + 2 * AHEAD].is_map()) {
            __builtin_prefetch(&records[at + 2 * AHEAD].as_map());
        }
        if (at + AHEAD < records.size() && records[at + AHEAD].is_map()) {
            const std::vector<Value::Entry>& members = records[at + AHEAD].as_map().entries();
            const char* from = reinterpret_cast<const char*>(members.data());
            const std::size_t bytes = std::min(members.size() * sizeof(Value::Entry), MEMBER_BYTES);
            for (std::size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(from + offset);
        }
        loader.add(records[at]);
    }
    return build(std::move(loader), false, source_revision, positions);
}

std::shared_ptr<const MatchIndexStore> MatchIndexStore::build(MatchIndexLoader&& given, bool sort_first,
                                                              std::int64_t source_revision,
                                                              std::vector<std::size_t>* positions,
                                                              std::vector<Value>* ordered) {
    MatchIndexLoader loaded = std::move(given);
    std::vector<MatchIndexLoader::Item>& items = loaded.items_;
    const std::string_view bytes(loaded.bytes_);
    const auto order_text = [&items](std::uint32_t item) {
        return IndexTextSpan{items[item].order_at, items[item].order_length};
    };
    const auto id_text = [&items](std::uint32_t item) {
        return IndexTextSpan{items[item].order_at + items[item].id_from,
                             items[item].order_length - items[item].id_from};
    };
    const auto order_less = [&](std::uint32_t a, std::uint32_t b) {
        const IndexTextSpan x = order_text(a);
        const IndexTextSpan y = order_text(b);
        return bytes.substr(x.at, x.length) < bytes.substr(y.at, y.length);
    };

    // The order the items are taken in: as they were added, or in record order.
    std::vector<std::uint32_t> taken(items.size());
    for (std::uint32_t i = 0; i < taken.size(); ++i) taken[i] = i;
    if (sort_first) index_compact_sort(taken, bytes, order_text);

    // The maps are filled shard by shard (a later item of one key still
    // after an earlier one), so each insert works in a table just used; the
    // last item taken of a key holds it, under the key object of the first.
    auto data = std::make_shared<Data>();
    ShardedIdMap<Value>* by_key = loaded.records_by_key_;
    data->keys.reserve(items.size());
    if (by_key != nullptr) by_key->reserve(by_key->size() + items.size());
    {
        std::vector<std::uint32_t> shard_sizes(KeyMap::SHARDS + 1, 0);
        for (const MatchIndexLoader::Item& item : items) ++shard_sizes[item.shard + 1];
        for (std::size_t shard = 1; shard < shard_sizes.size(); ++shard) shard_sizes[shard] += shard_sizes[shard - 1];
        std::vector<std::uint32_t> by_shard(taken.size());
        for (const std::uint32_t item : taken) by_shard[shard_sizes[items[item].shard]++] = item;
        bool repeated = false;
        constexpr std::size_t AHEAD = 8;
        for (std::size_t at = 0; at < by_shard.size(); ++at) {
            // Grouped by shard the items lie anywhere: each is asked for ahead.
            // The item, then its key's text object, then the text itself.
            if (at + 2 * AHEAD < by_shard.size()) __builtin_prefetch(&items[by_shard[at + 2 * AHEAD]]);
            if (at + AHEAD < by_shard.size()) {
                const MatchIndexLoader::Item& ahead = items[by_shard[at + AHEAD]];
                __builtin_prefetch(&ahead.key.as_string());
                if (by_key != nullptr && ahead.record.is_map()) __builtin_prefetch(&ahead.record.as_map());
            }
            if (at + AHEAD / 2 < by_shard.size()) __builtin_prefetch(items[by_shard[at + AHEAD / 2]].key.as_string().data());
            const MatchIndexLoader::Item& item = items[by_shard[at]];
            if (!data->keys.insert_or_assign(item.key, item.entry)) repeated = true;
            if (by_key != nullptr) by_key->insert_or_assign(item.key, item.record);
        }
        if (repeated) {
            // A later item of a key replaced an earlier one: only the last
            // stays, held by the key object the map kept.
            std::erase_if(taken, [&data, &items](std::uint32_t at) {
                MatchIndexLoader::Item& item = items[at];
                const auto held = data->keys.find(item.key);
                if (held->second != item.entry) return true;
                item.key = held->first;
                return false;
            });
        }
    }

    // The order: the items as taken when they are sorted (as they are when
    // sorted first), else sorted by compact keys.
    bool sorted = sort_first;
    if (!sorted) {
        sorted = true;
        for (std::size_t at = 1; at < taken.size() && sorted; ++at) sorted = !order_less(taken[at], taken[at - 1]);
    }
    if (!sorted) index_compact_sort(taken, bytes, order_text);

    Order::Builder order;
    order.reserve(taken.size());
    if (positions != nullptr) {
        positions->clear();
        positions->reserve(taken.size());
    }
    if (ordered != nullptr) {
        ordered->clear();
        ordered->reserve(taken.size());
    }
    for (const std::uint32_t item : taken) {
        order.push_back(items[item].entry);
        if (positions != nullptr) positions->push_back(item);
        if (ordered != nullptr) ordered->push_back(std::move(items[item].record));
    }
    data->order = std::move(order).finish();

    // The buckets, filled in id order so each comes out sorted.
    std::vector<std::uint32_t> by_id = std::move(taken);
    index_compact_sort(by_id, bytes, id_text);
    IndexBucketFill regions;
    IndexBucketFill authors;
    IndexBucketFill decks;
    IndexBucketFill statuses;
    Value region_key;
    Value status_key;
    // In id order the items, their entries and their id texts lie anywhere
    // in memory: each is asked for a few steps before it is read.
    constexpr std::size_t AHEAD = 8;
    for (std::size_t at = 0; at < by_id.size(); ++at) {
        if (at + 2 * AHEAD < by_id.size()) __builtin_prefetch(&items[by_id[at + 2 * AHEAD]]);
        if (at + AHEAD < by_id.size()) {
            const MatchIndexLoader::Item& ahead = items[by_id[at + AHEAD]];
            __builtin_prefetch(ahead.entry.get());
            __builtin_prefetch(&ahead.key.as_string());
        }
        const MatchIndexLoader::Item& item = items[by_id[at]];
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
