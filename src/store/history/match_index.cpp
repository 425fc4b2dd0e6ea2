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
            std::sort(edit.removed.begin(), edit.removed.end(), id_less);
            std::sort(edit.added.begin(), edit.added.end(), id_less);
            auto set = std::make_shared<MatchIndexStore::IdSet>();
            set->reserve((before ? before->size() : 0) + edit.added.size());
            auto next = edit.added.begin();
            auto gone = edit.removed.begin();
            if (before != nullptr) {
                for (const Value& id : *before) {
                    while (next != edit.added.end() && id_less(*next, id)) set->push_back(*next++);
                    while (gone != edit.removed.end() && id_less(*gone, id)) ++gone;
                    // The same id joining again replaces the held one.
                    if (next != edit.added.end() && next->as_string() == id.as_string()) {
                        set->push_back(*next++);
                        continue;
                    }
                    if (gone != edit.removed.end() && gone->as_string() == id.as_string()) continue;
                    set->push_back(id);
                }
            }
            while (next != edit.added.end()) set->push_back(*next++);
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
        own_keys().erase(own_keys().find(std::string_view(id)));
        changed = true;
    }
    for (const Value& record : records) {
        MatchIndexKeys computed = index_keys(record);
        const Value id_key = record_key(record);
        const KeyMap& held = current_keys();
        const auto it = held.find(id_key);
        if (it != held.end() && *it->second == computed) continue;
        auto entry = std::make_shared<const MatchIndexKeys>(std::move(computed));
        KeyMap& own = own_keys();
        if (const auto at = own.find(id_key); at != own.end()) {
            at->second = std::move(entry);
        } else {
            own.emplace(id_key, std::move(entry));
        }
        touched.push_back(id_key);
        changed = true;
    }

    if (!changed) return shared_from_this();

    std::sort(touched.begin(), touched.end(), id_less);
    touched.erase(std::unique(touched.begin(), touched.end(),
                              [](const Value& a, const Value& b) { return a.as_string() == b.as_string(); }),
                  touched.end());
    auto data = std::make_shared<Data>();
    data->keys = keys_copied ? std::move(keys) : base.keys;
    std::vector<std::size_t> dropped;
    std::vector<Entry> joined;
    BucketEdits regions;
    BucketEdits authors;
    BucketEdits decks;
    BucketEdits statuses;
    for (const Value& id : touched) {
        if (const auto old = base.keys.find(id); old != base.keys.end()) {
            const Entry& entry = old->second;
            const auto it = std::lower_bound(base.order.begin(), base.order.end(), entry, entry_less);
            if (it == base.order.end() || (*it)->order != entry->order) {
                throw ValueError(std::string(INCONSISTENT_HISTORY_INDEX));
            }
            dropped.push_back(static_cast<std::size_t>(it - base.order.begin()));
            regions.remove(key_text(entry->region), old->first);
            authors.remove(entry->author, old->first);
            decks.remove(entry->deck, old->first);
            statuses.remove(key_text(entry->status), old->first);
        }
        if (const auto now = data->keys.find(id); now != data->keys.end()) {
            const Entry& entry = now->second;
            joined.push_back(entry);
            regions.add(key_text(entry->region), now->first);
            authors.add(entry->author, now->first);
            decks.add(entry->deck, now->first);
            statuses.add(key_text(entry->status), now->first);
        }
    }

    // The order: the held entries less the dropped ones, merged with the sorted joins.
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
