#pragma once

// ShardedIdMap: a map from id text to a value, split into hash shards that
// are held in groups, shards and groups each by shared pointer. Copying a map
// copies the group table only; a later edit copies the one group and the one
// shard it touches (when another map still shares them), so the next version
// of a large map costs two small tables and a shard of a few entries, not the
// map. A map reachable from a published snapshot is never edited: only a
// private copy is.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/value.h"

namespace lorvane::store {

// Hash and equality of text Values that also take a plain string_view, so maps
// keyed by shared id texts can be searched without making a Value.
// The hash is not declared noexcept on purpose: the standard library's hash
// tables then keep each entry's hash code, so copying a shard (what every
// edit of a shared shard does) and probing it compare codes before texts
// instead of hashing every id again.
struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
    std::size_t operator()(const Value& id) const { return (*this)(std::string_view(id.as_string())); }
};
struct IdEqual {
    using is_transparent = void;
    static std::string_view view(std::string_view id) noexcept { return id; }
    static std::string_view view(const Value& id) noexcept { return id.as_string(); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
        return view(a) == view(b);
    }
};

template <class V>
class ShardedIdMap {
public:
    using Shard = std::unordered_map<Value, V, IdHash, IdEqual>;
    using key_type = Value;
    using mapped_type = V;
    using value_type = typename Shard::value_type;
    using size_type = std::size_t;
    // Shards of a few entries each, even for a large history: an edit of a
    // shard another map shares copies the whole shard, and each entry copied
    // counts a reference to a key and a value that are seldom in cache.
    static constexpr unsigned SHARD_BITS = 14;
    static constexpr std::size_t SHARDS_PER_GROUP = 64;
    static constexpr std::size_t SHARDS = std::size_t{1} << SHARD_BITS;
    static constexpr std::size_t GROUPS = SHARDS / SHARDS_PER_GROUP;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = typename Shard::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const noexcept { return *inner_; }
        pointer operator->() const noexcept { return &*inner_; }
        const_iterator& operator++() noexcept {
            ++inner_;
            settle();
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
            return a.shard_ == b.shard_ && (a.shard_ == SHARDS || a.inner_ == b.inner_);
        }

    private:
        friend class ShardedIdMap;
        const_iterator(const ShardedIdMap* map, std::size_t shard, typename Shard::const_iterator inner) noexcept
            : map_(map), shard_(shard), inner_(inner) {}
        // Moves past the end of a shard to the first entry of the next non-empty one.
        void settle() noexcept {
            while (shard_ < SHARDS && inner_ == map_->shard(shard_)->end()) {
                do {
                    ++shard_;
                } while (shard_ < SHARDS && (map_->shard(shard_) == nullptr || map_->shard(shard_)->empty()));
                if (shard_ < SHARDS) inner_ = map_->shard(shard_)->begin();
            }
        }

        const ShardedIdMap* map_ = nullptr;
        std::size_t shard_ = SHARDS;
        typename Shard::const_iterator inner_{};
    };
    using iterator = const_iterator;

    ShardedIdMap() = default;

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

    [[nodiscard]] const_iterator begin() const noexcept {
        for (std::size_t i = 0; i < SHARDS; ++i) {
            if (groups_[i / SHARDS_PER_GROUP] == nullptr) {
                i += SHARDS_PER_GROUP - 1;
                continue;
            }
            const Shard* held = shard(i);
            if (held != nullptr && !held->empty()) return const_iterator(this, i, held->begin());
        }
        return end();
    }
    [[nodiscard]] const_iterator end() const noexcept { return const_iterator(this, SHARDS, {}); }

    // Lookups take an id as a text Value or anything a string_view is made from.
    template <class K>
    [[nodiscard]] const_iterator find(const K& key) const noexcept {
        const std::string_view id = view(key);
        const std::size_t at = shard_of(IdHash{}(id));
        const Shard* held = shard(at);
        if (held == nullptr) return end();
        const auto it = held->find(id);
        return it == held->end() ? end() : const_iterator(this, at, it);
    }
    template <class K>
    [[nodiscard]] bool contains(const K& key) const noexcept {
        return get(key) != nullptr;
    }
    template <class K>
    [[nodiscard]] std::size_t count(const K& key) const noexcept {
        return get(key) != nullptr ? 1 : 0;
    }
    // The value of an id, or nullptr.
    template <class K>
    [[nodiscard]] const V* get(const K& key) const noexcept {
        const std::string_view id = view(key);
        const Shard* held = shard(shard_of(IdHash{}(id)));
        if (held == nullptr) return nullptr;
        const auto it = held->find(id);
        return it == held->end() ? nullptr : &it->second;
    }

    // The shard an id lies in: inserting many keys grouped by their shard
    // (as a fresh build does) fills one small table at a time.
    [[nodiscard]] static std::size_t shard_index(std::string_view id) noexcept { return shard_of(IdHash{}(id)); }

    // Room for about `count` entries spread over the shards; a map of fewer
    // entries than shards makes its shards as they fill.
    void reserve(std::size_t count) {
        if (count < SHARDS) return;
        const std::size_t per_shard = count / SHARDS + 1;
        for (std::size_t i = 0; i < SHARDS; ++i) own(i).reserve(per_shard);
    }

    // Sets the value of the key; true when the key is new. A held key keeps
    // its key object.
    bool insert_or_assign(const Value& key, V value) {
        Shard& owned = own(shard_of(IdHash{}(key)));
        if (const auto it = owned.find(key); it != owned.end()) {
            it->second = std::move(value);
            return false;
        }
        owned.emplace(key, std::move(value));
        ++size_;
        return true;
    }
    // Adds the key when it is not held; true when it was added.
    bool emplace(const Value& key, V value) {
        Shard& owned = own(shard_of(IdHash{}(key)));
        if (!owned.emplace(key, std::move(value)).second) return false;
        ++size_;
        return true;
    }
    // Removes the key; the number of entries removed (0 or 1).
    template <class K>
    std::size_t erase(const K& key) {
        const std::string_view id = view(key);
        const std::size_t at = shard_of(IdHash{}(id));
        const Shard* held = shard(at);
        if (held == nullptr || !held->contains(id)) return 0;
        Shard& owned = own(at);
        owned.erase(owned.find(id));
        --size_;
        return 1;
    }
    void erase(const_iterator it) {
        const Value key = it->first;
        erase(key);
    }

private:
    template <class K>
    static std::string_view view(const K& id) noexcept {
        if constexpr (std::is_same_v<K, Value>) {
            return id.as_string();
        } else {
            return std::string_view(id);
        }
    }
    struct Group {
        std::array<std::shared_ptr<Shard>, SHARDS_PER_GROUP> shards{};
    };

    static std::size_t shard_of(std::size_t hash) noexcept {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ULL) >> (64 - SHARD_BITS));
    }
    [[nodiscard]] const Shard* shard(std::size_t at) const noexcept {
        const Group* group = groups_[at / SHARDS_PER_GROUP].get();
        return group == nullptr ? nullptr : group->shards[at % SHARDS_PER_GROUP].get();
    }
    // The shard, made private to this map first (with its group) when another
    // map shares it. Only a map nobody else can reach is edited, so a use
    // count of one means the group or shard is this map's alone.
    Shard& own(std::size_t at) {
        std::shared_ptr<Group>& group = groups_[at / SHARDS_PER_GROUP];
        if (!group) {
            group = std::make_shared<Group>();
        } else if (group.use_count() != 1) {
            group = std::make_shared<Group>(*group);
        }
        std::shared_ptr<Shard>& held = group->shards[at % SHARDS_PER_GROUP];
        if (!held) {
            held = std::make_shared<Shard>();
        } else if (held.use_count() != 1) {
            held = std::make_shared<Shard>(*held);
        }
        return *held;
    }

    std::array<std::shared_ptr<Group>, GROUPS> groups_{};
    std::size_t size_ = 0;
};

}  // namespace lorvane::store
