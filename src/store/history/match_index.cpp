#include "store/history/match_index.h"

#include <algorithm>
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

    // The same edit id by id, each a search and a path copy in the shared bucket.
    static void edit_in_place(MatchIndexStore::IdSet& set, const Edit& edit) {
        const auto position = [&set](const Value& id) {
            return set.partition_point([&id](const Value& held) { return id_less(held, id); });
        };
        const auto holds_at = [&set](std::size_t at, const Value& id) {
            return at < set.size() && set[at].as_string() == id.as_string();
        };
        for (const Value& id : edit.removed) {
            // An id joining again is replaced below instead.
            if (std::binary_search(edit.added.begin(), edit.added.end(), id, id_less)) continue;
            const std::size_t at = position(id);
            if (holds_at(at, id)) set.erase(at);
        }
        for (const Value& id : edit.added) {
            const std::size_t at = position(id);
            if (holds_at(at, id)) {
                set.assign(at, id);
            } else {
                set.insert(at, id);
            }
        }
    }
};

Value key_text(std::string_view text) { return Value(text); }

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

std::shared_ptr<const MatchIndexStore> MatchIndexStore::apply_delta(std::span<const Value> records,
                                                                    std::span<const std::string> removed,
                                                                    bool clear) const {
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
        if (before != nullptr) {
            const Entry& entry = old->second;
            const std::size_t at =
                base.order.partition_point([&entry](const Entry& held) { return entry_less(held, entry); });
            if (at == base.order.size() || base.order[at]->order != entry->order) {
                throw ValueError(std::string(INCONSISTENT_HISTORY_INDEX));
            }
            dropped.push_back(at);
        }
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
        for (const Entry& entry : joined) {
            const std::size_t at =
                data->order.partition_point([&entry](const Entry& held) { return entry_less(held, entry); });
            data->order.insert(at, entry);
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
