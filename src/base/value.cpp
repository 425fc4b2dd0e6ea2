/*
 * Implements a value over immutable shared storage and an editable tree that converts to and from
 * it. A Value holds a scalar in itself or points to storage whose type is known only from kind_
 * and joined_, so accessors check the kind before casting. Maps keep their entries in order and
 * add a hash index above a small size; joined texts put off concatenation until the whole is
 * needed. Set building relies on equal values hashing alike. To edit, thaw a Value, change the
 * MutableValue, then freeze it into a new Value.
 */
#include "base/value.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"

namespace lorvane {

namespace {

// Maps built from up to 16 entries have no index and are scanned from the front; from 17 on, build
// makes an Index.
constexpr std::size_t INDEXED_MAP_SIZE = 16;

const Value& null_value() {
    static const Value null;
    return null;
}

// Mixes one item's hash into a running seed. The seed also enters through its own shifts, so the
// order of a tuple's items counts: (1, 2) and (2, 1) normally hash apart.
std::size_t combine(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Exact comparison of an int64 with a double, as the numeric tower does:
// 9007199254740993 is not equal to 9007199254740992.0.
bool int_equals_double(std::int64_t i, double d) {
    if (!std::isfinite(d) || d != std::trunc(d)) return false;
    // -2^63 fits int64 but 2^63 does not, hence >= on the upper side; the cast below is defined
    // only for doubles in range. The double is converted, not the integer: 9007199254740993 as a
    // double would round to 9007199254740992.0 and seem equal.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
    return static_cast<std::int64_t>(d) == i;
}

// Reports an accessor used on the wrong kind. Being noreturn, it lets as_double end with this call
// and no return value.
[[noreturn]] void wrong_kind(const Value& v, std::string_view wanted) {
    throw TypeError("Expected " + std::string(wanted) + ", not " + std::string(v.kind_name()));
}

}  // namespace

std::optional<std::vector<Value>> Object::record_fields() const { return std::nullopt; }
std::optional<Value> Object::record_field(std::string_view) const { return std::nullopt; }

// Identity hash, from the address. Value::set compares an item only with items of the same hash,
// so objects that equals treats as equal have to hash alike.
std::size_t Object::hash() const noexcept { return std::hash<const void*>{}(this); }

// ---------------------------------------------------------------- Map

namespace {

// Equality of two byte runs of one length: runs of up to 16 bytes compare
// as two overlapping words (no call), longer runs through memcmp.
bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        std::uint64_t a1, b1, a2, b2;
        std::memcpy(&a1, a, 8);
        std::memcpy(&b1, b, 8);
        // For n = 10 the first words cover bytes 0 to 7 and these cover 2 to 9; the overlap only
        // compares some bytes twice and spares a loop over the tail.
        std::memcpy(&a2, a + n - 8, 8);
        std::memcpy(&b2, b + n - 8, 8);
        return ((a1 ^ b1) | (a2 ^ b2)) == 0;
    }
    if (n >= 4) {
        std::uint32_t a1, b1, a2, b2;
        std::memcpy(&a1, a, 4);
        std::memcpy(&b1, b, 4);
        std::memcpy(&a2, a + n - 4, 4);
        std::memcpy(&b2, b + n - 4, 4);
        return ((a1 ^ b1) | (a2 ^ b2)) == 0;
    }
    // 0 to 3 bytes: the first, middle and last cover them all.
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

}  // namespace

// The lookup index of a larger map: an open-addressed table of entry
// positions (position + 1, 0 marks a free slot) with linear probing, kept at
// most half full, in one allocation after this header. Slots are as narrow as
// the map's size allows. Maps with the same keys in the same order share one
// index; the last of them frees it.
struct Value::Map::Index {
    // Slot count minus one. The count is a power of two, so & mask wraps a probe past the last
    // slot back to slot 0.
    std::size_t mask = 0;
    // The top bits of a key's hash pick its first slot.
    unsigned shift = 59;
    // Bytes per slot: 1, 2 or 4, chosen once in make. The templated methods must be called with
    // the Cell type of this width, or they would read across slots.
    unsigned width = 1;
    mutable std::atomic<std::size_t> holders{1};

    // An owning handle while the index is being built.
    struct Release {
        void operator()(Index* index) const noexcept { index->release(); }
    };
    using Owned = std::unique_ptr<Index, Release>;

    // Relaxed order is enough: the caller reaches the index through a map that already holds it,
    // so the count cannot fall to 0 meanwhile.
    void acquire() const noexcept { holders.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept {
        // Acquire-release order makes the other holders' accesses finish before the last one frees
        // the memory. Header and slots share one raw allocation, so the object is destroyed by
        // hand and the block returned with operator delete.
        if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~Index();
            ::operator delete(const_cast<Index*>(this));
        }
    }

    static Owned make(std::size_t entries) {
        if (entries >= 0xFFFFFFFFu) throw std::length_error("Map too large");
        std::size_t slots = 32;
        unsigned shift = 59;
        // shift falls by one for each doubling, so that hash >> shift ranges over exactly the
        // slots: 32 slots take 5 bits (64 - 59). 100 entries need at least 200 slots, which gives
        // 256 and shift 56.
        while (slots < entries * 2) {
            slots *= 2;
            --shift;
        }
        // The largest number stored is the last position + 1, equal to entries, so 254 entries
        // still fit one byte and 255 move on to two.
        const unsigned width = entries < 0xFFu ? 1u : entries < 0xFFFFu ? 2u : 4u;
        void* raw = ::operator new(sizeof(Index) + slots * width);
        auto* index = ::new (raw) Index;
        index->mask = slots - 1;
        index->shift = shift;
        index->width = width;
        std::memset(index->table(), 0, slots * width);
        return Owned(index);
    }

    [[nodiscard]] unsigned char* table() noexcept { return reinterpret_cast<unsigned char*>(this + 1); }
    [[nodiscard]] const unsigned char* table() const noexcept {
        return reinterpret_cast<const unsigned char*>(this + 1);
    }
    [[nodiscard]] std::size_t slot(std::size_t at) const noexcept {
        const unsigned char* cell = table() + at * width;
        switch (width) {
            case 1: return *cell;
            case 2: {
                std::uint16_t value;
                std::memcpy(&value, cell, sizeof value);
                return value;
            }
            default: {
                std::uint32_t value;
                std::memcpy(&value, cell, sizeof value);
                return value;
            }
        }
    }
    void set(std::size_t at, std::size_t value) noexcept {
        unsigned char* cell = table() + at * width;
        switch (width) {
            case 1: *cell = static_cast<unsigned char>(value); break;
            case 2: {
                const auto narrow = static_cast<std::uint16_t>(value);
                std::memcpy(cell, &narrow, sizeof narrow);
                break;
            }
            default: {
                const auto narrow = static_cast<std::uint32_t>(value);
                std::memcpy(cell, &narrow, sizeof narrow);
                break;
            }
        }
    }

    // The slot holding the key, or the free slot where it belongs.
    [[nodiscard]] std::size_t probe(const std::vector<Entry>& entries, std::string_view key) const noexcept {
        // The width is resolved once here, so the probing loop runs with a fixed cell type.
        switch (width) {
            case 1: return probe_cells<std::uint8_t>(entries, key);
            case 2: return probe_cells<std::uint16_t>(entries, key);
            default: return probe_cells<std::uint32_t>(entries, key);
        }
    }

    // The position + 1 of the key's entry, 0 when absent.
    [[nodiscard]] std::size_t held(const std::vector<Entry>& entries, std::string_view key) const noexcept {
        switch (width) {
            case 1: return cell<std::uint8_t>(probe_cells<std::uint8_t>(entries, key));
            case 2: return cell<std::uint16_t>(probe_cells<std::uint16_t>(entries, key));
            default: return cell<std::uint32_t>(probe_cells<std::uint32_t>(entries, key));
        }
    }

    // Indexes every entry; false at the first key met before.
    bool add_distinct(const std::vector<Entry>& entries) noexcept {
        switch (width) {
            case 1: return add_cells<std::uint8_t>(entries);
            case 2: return add_cells<std::uint16_t>(entries);
            default: return add_cells<std::uint32_t>(entries);
        }
    }

    // Stores position + 1 for each entry in turn. Only positions already stored are compared, so
    // an entry never meets itself, and an occupied slot means that an earlier entry has the same
    // key. On false the table is left partly filled, and build makes a fresh one.
    template <class Cell>
    bool add_cells(const std::vector<Entry>& entries) noexcept {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t at = probe_cells<Cell>(entries, entries[i].first);
            if (cell<Cell>(at) != 0) return false;
            const auto value = static_cast<Cell>(i + 1);
            std::memcpy(table() + at * sizeof(Cell), &value, sizeof(Cell));
        }
        return true;
    }

    template <class Cell>
    [[nodiscard]] std::size_t cell(std::size_t at) const noexcept {
        Cell value;
        std::memcpy(&value, table() + at * sizeof(Cell), sizeof(Cell));
        return value;
    }

    // Starts at the slot named by the hash's top bits and steps on until a free slot or the same
    // key. It ends because at most half of the slots are filled. entries must be the vector the
    // slots were made for or, with a shared index, one with the same keys in the same order.
    template <class Cell>
    [[nodiscard]] std::size_t probe_cells(const std::vector<Entry>& entries, std::string_view key) const noexcept {
        const unsigned char* cells = table();
        std::size_t at = static_cast<std::size_t>(key_hash(key) >> shift);
        for (;;) {
            Cell held;
            std::memcpy(&held, cells + at * sizeof(Cell), sizeof(Cell));
            if (held == 0) return at;
            const std::string& kept = entries[held - 1u].first;
            if (kept.size() == key.size() && same_bytes(kept.data(), key.data(), key.size())) return at;
            at = (at + 1) & mask;
        }
    }

    // A multiplicative hash of the key, eight bytes at a time, the last
    // bytes read as overlapping words (no byte loop). Every bit of the key
    // reaches the top bits, which are the ones used.
    static std::uint64_t key_hash(std::string_view key) noexcept {
        constexpr std::uint64_t multiplier = 0x9e3779b97f4a7c15ULL;
        const auto* at = reinterpret_cast<const unsigned char*>(key.data());
        std::size_t left = key.size();
        // Starting from the length keeps apart short keys that read as the same bytes: "a" and
        // "aaa" both give a, a, a in the last branch.
        std::uint64_t hash = (left + 1) * 0x94d049bb133111ebULL;
        const auto word8 = [](const unsigned char* from) {
            std::uint64_t word;
            std::memcpy(&word, from, 8);
            return word;
        };
        const auto word4 = [](const unsigned char* from) {
            std::uint32_t word;
            std::memcpy(&word, from, 4);
            return static_cast<std::uint64_t>(word);
        };
        if (left > 8) {
            // Stops with 1 to 8 bytes left, so the last word reaches back into bytes already
            // hashed. For 20 bytes the words start at 0 and 8, and the final one at 12.
            while (left > 8) {
                hash = (hash ^ word8(at)) * multiplier;
                at += 8;
                left -= 8;
            }
            hash = (hash ^ word8(at + left - 8)) * multiplier;
        } else if (left >= 4) {
            hash = (hash ^ ((word4(at) << 32) | word4(at + left - 4))) * multiplier;
        } else if (left > 0) {
            hash = (hash ^ ((static_cast<std::uint64_t>(at[0]) << 16) | (static_cast<std::uint64_t>(at[left / 2]) << 8) |
                            at[left - 1])) *
                   multiplier;
        }
        // Fold the top half into the bottom and spread again, so that keys
        // differing only in a word's high bits still part in the top bits.
        hash ^= hash >> 32;
        return hash * multiplier;
    }
};

namespace {

// Key equality for the scans of small maps.
bool same_key(const std::string& kept, std::string_view key) noexcept {
    return kept.size() == key.size() && same_bytes(kept.data(), key.data(), key.size());
}

// Compares every pair, at most 120 of them, as build calls it for no more than 16 entries.
bool unique_keys(const std::vector<Value::Entry>& entries) noexcept {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (same_key(entries[i].first, entries[j].first)) return false;
        }
    }
    return true;
}

}  // namespace

Value::Map::Map(std::vector<Entry> entries) { build(std::move(entries)); }

// Takes over the index of shape when the keys match in number, spelling and order. An index holds
// only positions, so any difference would make it lead to wrong entries. Otherwise, or when shape
// has no index, the map is built as usual: shape affects the cost, not the contents.
Value::Map::Map(const Map& shape, std::vector<Entry> entries) {
    if (shape.index_ == nullptr || entries.size() != shape.entries_.size()) {
        build(std::move(entries));
        return;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& key = entries[i].first;
        const std::string& kept = shape.entries_[i].first;
        if (key.size() != kept.size() || !same_bytes(key.data(), kept.data(), key.size())) {
            build(std::move(entries));
            return;
        }
    }
    // The shape's keys are distinct, so these are too.
    shape.index_->acquire();
    index_ = shape.index_;
    entries_ = std::move(entries);
}

// Leaves entries_ with distinct keys in order of first appearance, and sets index_ when more than
// 16 entries were given. The constructors call it before either member is filled.
void Value::Map::build(std::vector<Entry> entries) {
    if (entries.size() <= INDEXED_MAP_SIZE) {
        // A vector of distinct keys with no spare room is taken as it is.
        if (entries.capacity() == entries.size() && unique_keys(entries)) {
            entries_ = std::move(entries);
            return;
        }
        // Reached with repeated keys or spare capacity. [a:1, b:2, a:3] becomes [a:3, b:2].
        entries_.reserve(entries.size());
        for (auto& entry : entries) {
            bool replaced = false;
            for (auto& kept : entries_) {
                if (kept.first == entry.first) {
                    kept.second = std::move(entry.second);
                    replaced = true;
                    break;
                }
            }
            if (!replaced) entries_.push_back(std::move(entry));
        }
        return;
    }
    // The given vector is kept as it is while its keys are distinct.
    Index::Owned index = Index::make(entries.size());
    // Stored before indexing, as the index refers to positions in entries_ and its probes compare
    // keys there.
    entries_ = std::move(entries);
    if (!index->add_distinct(entries_)) {
        // A repeated key keeps its first position and takes the later value.
        std::vector<Entry> given = std::move(entries_);
        entries_ = std::vector<Entry>();
        entries_.reserve(given.size());
        // The first table still holds positions from the failed pass, so a new one replaces it.
        index = Index::make(given.size());
        for (auto& entry : given) {
            // This is either the slot of an earlier equal key or the free slot for this one, so a
            // single search serves both the check and the insert.
            const std::size_t at = index->probe(entries_, entry.first);
            if (const std::size_t held = index->slot(at); held != 0) {
                entries_[held - 1].second = std::move(entry.second);
                continue;
            }
            entries_.push_back(std::move(entry));
            index->set(at, entries_.size());
        }
    }
    // Until here the Owned handle frees the index if an allocation throws; from here the raw
    // pointer belongs to the map, and ~Map releases it.
    index_ = index.release();
}

Value::Map::~Map() {
    if (index_ != nullptr) index_->release();
}

// The pointer leads into entries_, so it is good only while the map lives. nullptr means an absent
// key, unlike a pointer to a null value.
const Value* Value::Map::find(std::string_view key) const noexcept {
    if (index_) {
        const std::size_t held = index_->held(entries_, key);
        return held == 0 ? nullptr : &entries_[held - 1].second;
    }
    for (const auto& entry : entries_) {
        if (same_key(entry.first, key)) return &entry.second;
    }
    return nullptr;
}

const Value& Value::Map::at(std::string_view key) const {
    if (const Value* v = find(key)) return *v;
    throw MissingKeyError(std::string(key));
}

// ---------------------------------------------------------------- joined texts

namespace {

// The holder of a joined text: the shared head, the tail, and the whole text
// once someone asked for it.
class JoinedText {
public:
    // Holding the head as a Value shares its storage instead of copying its characters; only the
    // tail is copied.
    JoinedText(Value head, std::string_view tail) : head_(std::move(head)), tail_(tail) {}
    JoinedText(const JoinedText&) = delete;
    JoinedText& operator=(const JoinedText&) = delete;
    ~JoinedText() { delete whole_.load(std::memory_order_acquire); }

    // A null head, which joined stores when given something other than text, reads as empty. A
    // head that is itself joined has its whole built by as_string.
    [[nodiscard]] std::string_view head() const noexcept {
        return head_.is_string() ? std::string_view(head_.as_string()) : std::string_view();
    }
    [[nodiscard]] std::string_view tail() const noexcept { return tail_; }

    // The whole text, made by the first caller; a caller that loses the race
    // drops its copy and takes the winner's.
    [[nodiscard]] const std::string& whole() const {
        // Acquire pairs with the release in the exchange below, so a reader that sees the pointer
        // also sees the finished characters.
        if (const std::string* made = whole_.load(std::memory_order_acquire)) return *made;
        const std::string_view first = head();
        auto made = std::make_unique<std::string>();
        made->reserve(first.size() + tail_.size());
        made->append(first).append(tail_);
        const std::string* expected = nullptr;
        // Publishes only while whole_ is still null. On success ownership passes from made to
        // whole_, which the destructor deletes. On failure expected receives the winner's pointer
        // and made deletes the unused copy. Either way the reference lasts as long as this holder.
        if (whole_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
            return *made.release();
        }
        return *expected;
    }

private:
    Value head_;
    std::string tail_;
    mutable std::atomic<const std::string*> whole_{nullptr};
};

// Equality of two texts given as parts, part by part.
bool same_text_parts(std::pair<std::string_view, std::string_view> a,
                     std::pair<std::string_view, std::string_view> b) noexcept {
    // With equal totals, one side running out means the other has too, so nothing is left to check
    // after the loop.
    if (a.first.size() + a.second.size() != b.first.size() + b.second.size()) return false;
    std::string_view x[2] = {a.first, a.second};
    std::string_view y[2] = {b.first, b.second};
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < 2 && j < 2) {
        if (x[i].empty()) {
            ++i;
            continue;
        }
        if (y[j].empty()) {
            ++j;
            continue;
        }
        // Compares the stretch that both current parts cover. For "ab" + "cd" against "abc" + "d"
        // the steps are "ab", "c" and "d".
        const std::size_t n = std::min(x[i].size(), y[j].size());
        if (std::memcmp(x[i].data(), y[j].data(), n) != 0) return false;
        x[i].remove_prefix(n);
        y[j].remove_prefix(n);
    }
    return true;
}

}  // namespace

// Makes a text without concatenating it. The kind is string as for plain text, so code that casts
// ptr_ must look at joined_ first.
Value Value::joined(const Value& head, std::string_view tail) {
    Value v;
    v.kind_ = Kind::string;
    v.joined_ = true;
    v.ptr_ = std::make_shared<const JoinedText>(head.is_string() ? head : Value(), tail);
    return v;
}

// Gives the text as two views without building the whole; a plain text comes with an empty second
// part. The views point into the value's storage and must not outlive it.
std::pair<std::string_view, std::string_view> Value::text_parts() const {
    if (kind_ != Kind::string) wrong_kind(*this, "str");
    if (joined_) {
        const auto* held = static_cast<const JoinedText*>(ptr_.get());
        return {held->head(), held->tail()};
    }
    return {*static_cast<const std::string*>(ptr_.get()), std::string_view()};
}

// ---------------------------------------------------------------- Value

Value::Value(const char* text) : Value(std::string(text)) {}
Value::Value(std::string text) : kind_(Kind::string), ptr_(std::make_shared<const std::string>(std::move(text))) {}
Value::Value(std::string_view text) : Value(std::string(text)) {}
// A null pointer leaves the value at its default, so a value of kind object has an object behind
// it.
Value::Value(std::shared_ptr<const Object> object) {
    if (object) {
        kind_ = Kind::object;
        ptr_ = std::move(object);
    }
}

void Value::integer_out_of_range() { throw ValueError("Integer out of range"); }

// kind_ and ptr_ are set together in each of these makers: accessors cast ptr_ by kind_, so a
// mismatch would read the storage as the wrong type.
Value Value::list(Items items) {
    Value v;
    v.kind_ = Kind::list;
    v.ptr_ = std::make_shared<const Items>(std::move(items));
    return v;
}

Value Value::tuple(Items items) {
    Value v;
    v.kind_ = Kind::tuple;
    v.ptr_ = std::make_shared<const Items>(std::move(items));
    return v;
}

// Keeps the first of equal items, in the given order. In [1, 1.0, 2], 1.0 hashes like 1 and
// compares equal to it, so 1 and 2 stay. An unhashable item, such as a list, makes hash throw.
Value Value::set(Items items) {
    Items unique;
    unique.reserve(items.size());
    // From a hash to positions in unique. Unequal items may share a hash, hence the multimap and
    // the == check.
    std::unordered_multimap<std::size_t, std::size_t> seen;
    for (auto& item : items) {
        const std::size_t h = item.hash();
        bool duplicate = false;
        auto [first, last] = seen.equal_range(h);
        for (auto it = first; it != last; ++it) {
            if (unique[it->second] == item) {
                duplicate = true;
                break;
            }
        }
        if (duplicate) continue;
        seen.emplace(h, unique.size());
        unique.push_back(std::move(item));
    }
    Value v;
    v.kind_ = Kind::set;
    v.ptr_ = std::make_shared<const Items>(std::move(unique));
    return v;
}

Value Value::map(std::vector<Entry> entries) {
    Value v;
    v.kind_ = Kind::map;
    v.ptr_ = std::make_shared<const Map>(std::move(entries));
    return v;
}

// Builds a map that shares the lookup index of shape where the keys allow; a shape of another kind
// is ignored.
Value Value::map_like(const Value& shape, std::vector<Entry> entries) {
    if (shape.kind_ != Kind::map) return map(std::move(entries));
    Value v;
    v.kind_ = Kind::map;
    v.ptr_ = std::make_shared<const Map>(*static_cast<const Map*>(shape.ptr_.get()), std::move(entries));
    return v;
}

bool Value::as_bool() const {
    if (kind_ != Kind::boolean) wrong_kind(*this, "bool");
    return b_;
}

std::int64_t Value::as_int() const {
    if (kind_ != Kind::integer) wrong_kind(*this, "int");
    return i_;
}

// Integers are accepted and may be rounded, since beyond 2^53 some have no exact double. A bool is
// refused.
double Value::as_double() const {
    if (kind_ == Kind::real) return d_;
    if (kind_ == Kind::integer) return static_cast<double>(i_);
    wrong_kind(*this, "number");
}

// For a joined text the first call builds the whole and keeps it for later calls; text_parts
// avoids that.
const std::string& Value::as_string() const {
    if (kind_ != Kind::string) wrong_kind(*this, "str");
    if (joined_) return static_cast<const JoinedText*>(ptr_.get())->whole();
    return *static_cast<const std::string*>(ptr_.get());
}

const Value::Items& Value::items() const {
    if (kind_ != Kind::list && kind_ != Kind::tuple && kind_ != Kind::set) wrong_kind(*this, "sequence");
    return *static_cast<const Items*>(ptr_.get());
}

const Value::Map& Value::as_map() const {
    if (kind_ != Kind::map) wrong_kind(*this, "map");
    return *static_cast<const Map*>(ptr_.get());
}

std::shared_ptr<const Object> Value::as_object() const {
    if (kind_ != Kind::object) wrong_kind(*this, "object");
    return std::static_pointer_cast<const Object>(ptr_);
}

const Value* Value::find(std::string_view key) const noexcept {
    if (kind_ != Kind::map) return nullptr;
    return static_cast<const Map*>(ptr_.get())->find(key);
}

// Gives null for an absent key and also for a value that is not a map, so lookups can be chained:
// v["a"]["b"] is null when "a" is missing. Use find to tell an absent key from a null.
const Value& Value::operator[](std::string_view key) const noexcept {
    const Value* v = find(key);
    return v != nullptr ? *v : null_value();
}

const Value& Value::at(std::size_t index) const {
    if (kind_ != Kind::list && kind_ != Kind::tuple) wrong_kind(*this, "sequence");
    const auto& list = *static_cast<const Items*>(ptr_.get());
    if (index >= list.size()) throw MissingKeyError("Index out of range");
    return list[index];
}

// Counts the elements of containers only; a text gives 0, not its length.
std::size_t Value::size() const noexcept {
    switch (kind_) {
        case Kind::list:
        case Kind::tuple:
        case Kind::set: return static_cast<const Items*>(ptr_.get())->size();
        case Kind::map: return static_cast<const Map*>(ptr_.get())->size();
        default: return 0;
    }
}

// Stricter than ==: kinds must match, so 1 and 1.0 differ, and containers and objects must share
// storage, so equal lists built apart differ. Only NaN goes the other way, being the same as NaN.
bool Value::same(const Value& other) const noexcept {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::null: return true;
        case Kind::boolean: return b_ == other.b_;
        case Kind::integer: return i_ == other.i_;
        case Kind::real: return d_ == other.d_ || (std::isnan(d_) && std::isnan(other.d_));
        case Kind::string: return ptr_ == other.ptr_ || *this == other;
        default: return ptr_ == other.ptr_;
    }
}

bool operator==(const Value& a, const Value& b) noexcept {
    using Kind = Value::Kind;
    // Only integer and real compare across kinds; a bool does not equal a number, nor a list a
    // tuple.
    if (a.kind_ != b.kind_) {
        if (a.kind_ == Kind::integer && b.kind_ == Kind::real) return int_equals_double(a.i_, b.d_);
        if (a.kind_ == Kind::real && b.kind_ == Kind::integer) return int_equals_double(b.i_, a.d_);
        return false;
    }
    switch (a.kind_) {
        case Kind::null: return true;
        case Kind::boolean: return a.b_ == b.b_;
        case Kind::integer: return a.i_ == b.i_;
        case Kind::real: return a.d_ == b.d_;
        case Kind::string:
            if (a.ptr_ == b.ptr_) return true;
            if (a.joined_ || b.joined_) return same_text_parts(a.text_parts(), b.text_parts());
            return *static_cast<const std::string*>(a.ptr_.get()) == *static_cast<const std::string*>(b.ptr_.get());
        case Kind::list:
        case Kind::tuple: {
            // Shared storage settles it without a walk, which also makes a list holding NaN equal
            // to its own copies.
            if (a.ptr_ == b.ptr_) return true;
            const auto& x = *static_cast<const Value::Items*>(a.ptr_.get());
            const auto& y = *static_cast<const Value::Items*>(b.ptr_.get());
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (!(x[i] == y[i])) return false;
            }
            return true;
        }
        case Kind::set: {
            if (a.ptr_ == b.ptr_) return true;
            const auto& x = *static_cast<const Value::Items*>(a.ptr_.get());
            const auto& y = *static_cast<const Value::Items*>(b.ptr_.get());
            if (x.size() != y.size()) return false;
            // Sizes match and the items of a set are distinct, so finding each item of x in y is
            // enough, in whatever order. The cost grows with the product of the sizes.
            for (const auto& item : x) {
                bool found = false;
                for (const auto& other : y) {
                    if (item == other) {
                        found = true;
                        break;
                    }
                }
                if (!found) return false;
            }
            return true;
        }
        case Kind::map: {
            if (a.ptr_ == b.ptr_) return true;
            const auto& x = *static_cast<const Value::Map*>(a.ptr_.get());
            const auto& y = *static_cast<const Value::Map*>(b.ptr_.get());
            if (x.size() != y.size()) return false;
            // Values are looked up by key, so the order of entries does not matter. Keys are
            // unique on both sides, so equal sizes and one direction suffice.
            for (const auto& [key, value] : x) {
                const Value* other = y.find(key);
                if (other == nullptr || !(value == *other)) return false;
            }
            return true;
        }
        case Kind::object: {
            if (a.ptr_ == b.ptr_) return true;
            const auto* x = static_cast<const Object*>(a.ptr_.get());
            const auto* y = static_cast<const Object*>(b.ptr_.get());
            return x->equals(*y);
        }
    }
    return false;
}

// Tells in advance whether hash would refuse the value. A tuple depends on its items, down through
// nested tuples.
bool Value::hashable() const noexcept {
    switch (kind_) {
        case Kind::list:
        case Kind::map:
        case Kind::set: return false;
        case Kind::tuple:
            for (const auto& item : *static_cast<const Items*>(ptr_.get())) {
                if (!item.hashable()) return false;
            }
            return true;
        default: return true;
    }
}

// Has to agree with ==: if two equal values hashed apart, set would keep both.
std::size_t Value::hash() const {
    switch (kind_) {
        case Kind::null: return 0x6e756c6cU;
        case Kind::boolean: return b_ ? 0x74727565U : 0x66616c73U;
        case Kind::integer: return std::hash<std::int64_t>{}(i_);
        case Kind::real: {
            // A whole double hashes as the integer it equals.
            if (std::isfinite(d_) && d_ == std::trunc(d_) && d_ >= -9223372036854775808.0 &&
                d_ < 9223372036854775808.0) {
                return std::hash<std::int64_t>{}(static_cast<std::int64_t>(d_));
            }
            return std::hash<double>{}(d_);
        }
        // as_string builds the whole of a joined text, so "ab" + "c" hashes like a plain "abc".
        case Kind::string: return std::hash<std::string_view>{}(as_string());
        case Kind::tuple: {
            std::size_t seed = 0x7475706cU;
            for (const auto& item : *static_cast<const Items*>(ptr_.get())) seed = combine(seed, item.hash());
            return seed;
        }
        case Kind::object: return static_cast<const Object*>(ptr_.get())->hash();
        case Kind::list:
        case Kind::map:
        case Kind::set: break;
    }
    throw TypeError("unhashable type: '" + std::string(kind_name()) + "'");
}

std::string_view Value::kind_name() const noexcept {
    switch (kind_) {
        case Kind::null: return "null";
        case Kind::boolean: return "bool";
        case Kind::integer: return "int";
        case Kind::real: return "float";
        case Kind::string: return "str";
        case Kind::list: return "list";
        case Kind::tuple: return "tuple";
        case Kind::map: return "map";
        case Kind::set: return "set";
        case Kind::object: return static_cast<const Object*>(ptr_.get())->type_name();
    }
    return "value";
}

// ---------------------------------------------------------------- MutableValue

MutableValue MutableValue::list(List items) {
    MutableValue v;
    v.kind_ = Kind::list;
    v.items_ = std::move(items);
    return v;
}

MutableValue MutableValue::tuple(List items) {
    MutableValue v;
    v.kind_ = Kind::tuple;
    v.items_ = std::move(items);
    return v;
}

// Inserting through operator[] gives the same rule as Value::map: a repeated key keeps its first
// place and takes the later value. Each insert scans the entries already there.
MutableValue MutableValue::map(Entries entries) {
    MutableValue v;
    v.kind_ = Kind::map;
    for (auto& entry : entries) v[entry.first] = std::move(entry.second);
    return v;
}

const Value& MutableValue::leaf() const {
    if (kind_ != Kind::leaf) throw TypeError("Expected a leaf value");
    return leaf_;
}

// Adds a default value for a missing key, so even a lookup can grow the map; find leaves it
// unchanged.
MutableValue& MutableValue::operator[](std::string_view key) {
    if (kind_ != Kind::map) throw TypeError("Expected a map");
    for (auto& entry : entries_) {
        if (entry.first == key) return entry.second;
    }
    entries_.emplace_back(std::string(key), MutableValue());
    return entries_.back().second;
}

MutableValue* MutableValue::find(std::string_view key) {
    if (kind_ != Kind::map) return nullptr;
    for (auto& entry : entries_) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

const MutableValue* MutableValue::find(std::string_view key) const {
    return const_cast<MutableValue*>(this)->find(key);
}

bool MutableValue::erase(std::string_view key) {
    if (kind_ != Kind::map) throw TypeError("Expected a map");
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

// Direct access bypasses the check for repeated keys in operator[]. Whoever appends here must keep
// keys distinct, as find and erase stop at the first match.
MutableValue::Entries& MutableValue::entries() {
    if (kind_ != Kind::map) throw TypeError("Expected a map");
    return entries_;
}

const MutableValue::Entries& MutableValue::entries() const {
    if (kind_ != Kind::map) throw TypeError("Expected a map");
    return entries_;
}

MutableValue::List& MutableValue::items() {
    if (kind_ != Kind::list && kind_ != Kind::tuple) throw TypeError("Expected a sequence");
    return items_;
}

const MutableValue::List& MutableValue::items() const {
    if (kind_ != Kind::list && kind_ != Kind::tuple) throw TypeError("Expected a sequence");
    return items_;
}

void MutableValue::push_back(MutableValue item) { items().push_back(std::move(item)); }

MutableValue& MutableValue::at(std::size_t index) {
    auto& list = items();
    if (index >= list.size()) throw MissingKeyError("Index out of range");
    return list[index];
}

// ---------------------------------------------------------------- freeze / thaw

namespace {

// Freezes children before the container that holds them, because a Value receives its contents
// when it is made. Maps go through Value::map, which merges repeated keys that direct edits of
// entries may have left.
template <class M>
Value freeze_impl(M&& value) {
    switch (value.kind()) {
        case MutableValue::Kind::leaf: return value.leaf();
        case MutableValue::Kind::list:
        case MutableValue::Kind::tuple: {
            auto& source = value.items();
            Value::Items items;
            items.reserve(source.size());
            for (auto& item : source) items.push_back(freeze_impl(std::forward<decltype(item)>(item)));
            return value.kind() == MutableValue::Kind::list ? Value::list(std::move(items))
                                                            : Value::tuple(std::move(items));
        }
        case MutableValue::Kind::map: {
            auto& source = value.entries();
            std::vector<Value::Entry> entries;
            // Reserving the exact size usually leaves no spare capacity, which is what lets
            // Map::build take a small vector of distinct keys as it is.
            entries.reserve(source.size());
            for (auto& [key, item] : source) {
                entries.emplace_back(key, freeze_impl(std::forward<decltype(item)>(item)));
            }
            return Value::map(std::move(entries));
        }
    }
    return {};
}

}  // namespace

Value freeze(const MutableValue& value) { return freeze_impl(value); }
Value freeze(MutableValue&& value) { return freeze_impl(value); }

// Turns lists, tuples and maps into editable nodes at each depth. Other kinds, sets included,
// become leaves: a set can be replaced but not edited in place, and freeze hands it back as it
// was.
MutableValue thaw(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::list:
        case Value::Kind::tuple: {
            MutableValue::List items;
            items.reserve(value.size());
            for (const auto& item : value.items()) items.push_back(thaw(item));
            return value.is_list() ? MutableValue::list(std::move(items)) : MutableValue::tuple(std::move(items));
        }
        case Value::Kind::map: {
            MutableValue out = MutableValue::map();
            auto& entries = out.entries();
            entries.reserve(value.size());
            // Appended directly, without the scan in operator[], as the keys of a Map are already
            // distinct.
            for (const auto& [key, item] : value.as_map()) entries.emplace_back(key, thaw(item));
            return out;
        }
        default: return MutableValue(value);
    }
}

}  // namespace lorvane
