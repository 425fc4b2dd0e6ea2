#include "store/history/match_index.h"

#include <algorithm>
#include <unordered_set>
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

// The pending edits of one bucket map: per key value the ids leaving and the
// ids joining, applied in one pass each at the end.
struct BucketEdits {
    struct Edit {
        std::unordered_set<std::string_view> removed;
        std::unordered_map<std::string_view, Value> added;
    };
    std::unordered_map<Value, Edit, ValueHash> edits;

    void remove(const Value& key, const Value& id) {
        Edit& edit = edits[key];
        // An id that joined in this delta only leaves the joins again.
        if (edit.added.erase(id.as_string()) == 0) edit.removed.insert(id.as_string());
    }
    void add(const Value& key, const Value& id) { edits[key].added.insert_or_assign(id.as_string(), id); }

    void apply(MatchIndexStore::Buckets& buckets) {
        for (auto& [key, edit] : edits) {
            const auto held = buckets.find(key);
            const MatchIndexStore::IdSet* before = held == buckets.end() ? nullptr : held->second.get();
            std::vector<Value> added;
            added.reserve(edit.added.size());
            for (auto& [view, id] : edit.added) added.push_back(id);
            std::sort(added.begin(), added.end(), id_less);
            auto set = std::make_shared<MatchIndexStore::IdSet>();
            set->reserve((before ? before->size() : 0) + added.size());
            auto next = added.begin();
            bool touched = !added.empty();
            if (before != nullptr) {
                for (const Value& id : *before) {
                    while (next != added.end() && id_less(*next, id)) set->push_back(*next++);
                    // The same id joining again replaces the held one.
                    if (next != added.end() && next->as_string() == id.as_string()) {
                        set->push_back(*next++);
                        continue;
                    }
                    if (edit.removed.contains(id.as_string())) {
                        touched = true;
                        continue;
                    }
                    set->push_back(id);
                }
            }
            while (next != added.end()) set->push_back(*next++);
            if (!touched) continue;
            if (set->empty()) {
                if (held != buckets.end()) buckets.erase(held);
            } else if (held != buckets.end()) {
                held->second = std::move(set);
            } else {
                buckets.emplace(key, std::move(set));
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

    // Entries that leave the order (found by binary search) and entries that join it.
    std::vector<std::size_t> dropped;
    std::vector<Entry> joined;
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
    BucketEdits regions;
    BucketEdits authors;
    BucketEdits decks;
    BucketEdits statuses;
    // Entries of this delta that joined the order; a later change of the same id takes them out again.
    std::unordered_map<std::string_view, std::size_t> joined_at;

    const auto drop_entry = [&](const Value& id_key, const Entry& entry) {
        if (const auto pending = joined_at.find(id_key.as_string()); pending != joined_at.end()) {
            joined[pending->second] = nullptr;
            joined_at.erase(pending);
        } else {
            const auto it = std::lower_bound(base.order.begin(), base.order.end(), entry, entry_less);
            if (it == base.order.end() || (*it)->order != entry->order) {
                throw ValueError(std::string(INCONSISTENT_HISTORY_INDEX));
            }
            dropped.push_back(static_cast<std::size_t>(it - base.order.begin()));
        }
        regions.remove(key_text(entry->region), id_key);
        authors.remove(entry->author, id_key);
        decks.remove(entry->deck, id_key);
        statuses.remove(key_text(entry->status), id_key);
    };

    for (const std::string& id : removed) {
        const KeyMap& held = current_keys();
        const auto it = held.find(std::string_view(id));
        if (it == held.end()) continue;
        const Value id_key = it->first;
        const Entry entry = it->second;
        drop_entry(id_key, entry);
        own_keys().erase(id_key);
        changed = true;
    }

    for (const Value& record : records) {
        MatchIndexKeys computed = index_keys(record);
        const Value id_key = record_key(record);
        const KeyMap& held = current_keys();
        const auto it = held.find(id_key);
        if (it != held.end() && *it->second == computed) continue;
        if (it != held.end()) {
            const Entry old = it->second;
            drop_entry(it->first, old);
            own_keys().erase(id_key);
        }
        auto entry = std::make_shared<const MatchIndexKeys>(std::move(computed));
        joined_at[id_key.as_string()] = joined.size();
        joined.push_back(entry);
        own_keys().emplace(id_key, entry);
        regions.add(key_text(entry->region), id_key);
        authors.add(entry->author, id_key);
        decks.add(entry->deck, id_key);
        statuses.add(key_text(entry->status), id_key);
        changed = true;
    }

    if (!changed) return shared_from_this();

    auto data = std::make_shared<Data>();
    data->keys = keys_copied ? std::move(keys) : base.keys;
    // The order: the held entries less the dropped ones, merged with the sorted joins.
    std::erase(joined, nullptr);
    std::sort(joined.begin(), joined.end(), entry_less);
    std::sort(dropped.begin(), dropped.end());
    data->order.reserve(base.order.size() - dropped.size() + joined.size());
    auto next_drop = dropped.begin();
    auto next_join = joined.begin();
    for (std::size_t i = 0; i < base.order.size(); ++i) {
        if (next_drop != dropped.end() && *next_drop == i) {
            while (next_drop != dropped.end() && *next_drop == i) ++next_drop;
            continue;
        }
        while (next_join != joined.end() && entry_less(*next_join, base.order[i])) data->order.push_back(*next_join++);
        data->order.push_back(base.order[i]);
    }
    while (next_join != joined.end()) data->order.push_back(*next_join++);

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
