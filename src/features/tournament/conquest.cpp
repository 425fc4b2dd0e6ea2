/*
 * Estimates series between two lineups, finds the bans that follow from them and ranks generated
 * lineups against a weighted field. Entries are filtered and reduced to `Deck` values, then
 * combined into lineups with one deck per class. `Conquest` turns decks into small indices, reads
 * matchups from normalised votes and recurses over the decks still to win. `ban_cells` feeds both
 * `analyze` and `generate`. Evaluation changes the memo without locking, so one object must not be
 * used from several threads at once. Cancellation leaves the calculation as a thrown `Cancelled`.
 */
#include "features/tournament/conquest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/exact_sum.h"
#include "base/text.h"
#include "cards/classifier/classifier_model.h"
#include "cards/decks/deck_legality.h"
#include "engine/estimation/evidence_selection.h"

namespace lorvane::tournament {
namespace {

// Stands for "no neighbour" in the linked list. Slots are numbered below the table's capacity, at
// most 100,000 here, so none can equal it.
constexpr std::uint32_t NIL = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t MATCHUP_MEMO_SIZE = 32'768;
constexpr std::size_t SERIES_MEMO_SIZE = 100'000;
// Series keys pack at most this many decks a side, 16 bits each.
constexpr std::size_t PACKED_DECKS = 4;
// Interned indices 0 … 65,534 pack as 1 … 65,535; 0 marks an empty slot.
constexpr std::uint32_t PACKED_INDEX_LIMIT = 65'535;

std::string text_of(const Value& value) { return value.is_null() ? std::string() : text_form(value); }

// Takes the place of an empty cancel check, so that callers can invoke the check without testing
// it first.
bool never() { return false; }

// A hash map plus an intrusive list, most recently used first.
template <class Key, class Val, class Hash>
class LruTable {
public:
    // Space for at most 4,096 entries is reserved up front; a larger table grows as it fills. The
    // capacity must be at least 1, since a full table takes its tail slot for reuse.
    explicit LruTable(std::size_t capacity) : capacity_(capacity) { index_.reserve(std::min<std::size_t>(capacity, 4096)); }

    // A hit also makes the entry the most recent one. The pointer leads into `nodes_`, and a later
    // insert may move or overwrite what it points to, so callers copy the value at once.
    const Val* find(const Key& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        touch(found->second);
        return &nodes_[found->second].value;
    }

    // Nodes are appended until the table is full; after that the least recently used slot is taken
    // over. With capacity 2, inserting A and B, finding A and then inserting C drops B.
    void insert(const Key& key, Val value) {
        if (const auto found = index_.find(key); found != index_.end()) {
            nodes_[found->second].value = std::move(value);
            touch(found->second);
            return;
        }
        std::uint32_t slot = 0;
        if (nodes_.size() < capacity_) {
            slot = static_cast<std::uint32_t>(nodes_.size());
            nodes_.push_back(Node{key, std::move(value), NIL, NIL});
        } else {
            slot = tail_;
            unlink(slot);
            // The old key must leave the index while the node still holds it. Once the key is
            // overwritten, the stale index entry would lead to a slot that belongs to another key.
            index_.erase(nodes_[slot].key);
            nodes_[slot].key = key;
            nodes_[slot].value = std::move(value);
        }
        link_front(slot);
        index_.emplace(key, slot);
    }

private:
    struct Node {
        Key key;
        Val value;
        std::uint32_t prev;
        std::uint32_t next;
    };

    // A missing neighbour means the node is at an end of the list, so `head_` or `tail_` moves
    // instead. Removing the sole node sets both to NIL.
    void unlink(std::uint32_t slot) {
        Node& node = nodes_[slot];
        if (node.prev != NIL) nodes_[node.prev].next = node.next; else head_ = node.next;
        if (node.next != NIL) nodes_[node.next].prev = node.prev; else tail_ = node.prev;
        node.prev = node.next = NIL;
    }

    void link_front(std::uint32_t slot) {
        Node& node = nodes_[slot];
        node.prev = NIL;
        node.next = head_;
        if (head_ != NIL) nodes_[head_].prev = slot;
        head_ = slot;
        // The first node of an empty list is its head and its tail.
        if (tail_ == NIL) tail_ = slot;
    }

    void touch(std::uint32_t slot) {
        if (head_ == slot) return;
        unlink(slot);
        link_front(slot);
    }

    std::size_t capacity_;
    std::vector<Node> nodes_;
    std::unordered_map<Key, std::uint32_t, Hash> index_;
    std::uint32_t head_ = NIL;
    std::uint32_t tail_ = NIL;
};

// The shifts fold high bits into low ones. Matchup keys hold one deck in their upper 32 bits, and
// packed series hold later decks in theirs, so the low bits alone would make many keys collide.
struct U64Hash {
    std::size_t operator()(std::uint64_t x) const noexcept {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<std::size_t>(x);
    }
};

// The sides are not interchangeable, since the value is the chance of side a. Deck order within a
// side is part of the key too, so the same decks in another order form a separate entry.
struct SeriesKey {
    std::uint64_t a;
    std::uint64_t b;
    friend bool operator==(const SeriesKey&, const SeriesKey&) = default;
};

struct SeriesKeyHash {
    std::size_t operator()(const SeriesKey& key) const noexcept {
        std::uint64_t x = key.a * 0x9e3779b97f4a7c15ULL ^ (key.b + 0x632be59bd9b4e019ULL + (key.a << 6) + (key.a >> 2));
        return U64Hash{}(x);
    }
};

// Indices 0 and 4 pack as 1 + (5 << 16) = 327,681. Without the added 1, a side holding just deck 0
// would look the same as an empty side. An empty result means the position does not fit a key, and
// `series_of` then works without the memo.
std::optional<std::uint64_t> pack(const std::uint32_t* decks, std::size_t count) {
    if (count > PACKED_DECKS) return std::nullopt;
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (decks[k] >= PACKED_INDEX_LIMIT) return std::nullopt;
        word |= static_cast<std::uint64_t>(decks[k] + 1) << (16 * k);
    }
    return word;
}

// One direction's reading of a vote.
Matchup read_direction(const std::map<engine::KeyPair, RawVote>& votes, const engine::KeyPair& pair) {
    // A vote that is missing, not a number or outside 0 to 1 reads as an unsupported 0.5. The
    // population decides whether the opinion counts at all; it does not scale it.
    const auto found = votes.find(pair);
    if (found == votes.end()) return {0.5, false};
    const Value& opinion = found->second.opinion;
    if (!opinion.is_number()) return {0.5, false};
    const double p = opinion.as_double();
    if (!std::isfinite(p) || p < 0.0 || p > 1.0) return {0.5, false};
    const Value& population = found->second.population;
    const double weight = population.is_number() ? population.as_double() : 0.0;
    if (weight > 0.0) return {p, true};
    return {0.5, false};
}

RawVote raw_vote(const Value& vote) {
    RawVote raw;
    if (!vote.is_map()) return raw;
    if (const Value* opinion = vote.find("opinion")) raw.opinion = *opinion;
    if (const Value* population = vote.find("population")) raw.population = *population;
    return raw;
}

// Sorting by key makes the order of candidates independent of the order in the pool, and puts
// equal keys side by side for the duplicate check.
std::vector<Deck> sorted_by_key(const std::vector<Deck>& pool) {
    std::vector<Deck> sorted = pool;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Deck& a, const Deck& b) { return a.key < b.key; });
    return sorted;
}

}  // namespace

std::string choose_exactly_message(int size) {
    return "Choose exactly " + std::to_string(size) + " decks for each lineup.";
}

std::string pool_exceeds_message() {
    return "This pool exceeds " + thousands(MAX_CANDIDATES) + " lineups. Select fewer decks or lock a class.";
}

std::string include_classes_message(int size) {
    return "Include at least " + std::to_string(size) + " different classes in your pool.";
}

std::optional<int> format_size(std::string_view format_key) noexcept {
    for (const auto& [key, size] : FORMATS) {
        if (key == format_key) return size;
    }
    return std::nullopt;
}

// Throws for an unknown format, so the functions that start with this call reject a bad key before
// doing other work.
int lineup_size(std::string_view format_key) {
    const std::optional<int> size = format_size(format_key);
    if (!size) throw ValueError(std::string(CHOOSE_FORMAT));
    return *size;
}

// The running seed enters each step, so the order of the fields matters and swapped texts give
// different hashes. Equal decks must hash alike: a field that equality ignores must not be added
// here.
std::size_t DeckHash::operator()(const Deck& deck) const noexcept {
    std::size_t seed = 0;
    for (const std::string* field : {&deck.key, &deck.name, &deck.cls, &deck.archetype, &deck.code}) {
        seed ^= std::hash<std::string>{}(*field) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

// Keeps entries with a key, a class, cards and a deck code, provided no banned card is reported
// for Standard. What fails is dropped silently, and input that is not a sequence gives an empty
// list.
Value playable_entries(const Value& entries) {
    Value::Items kept;
    if (!entries.is_sequence()) return Value::list({});
    std::unordered_set<std::string> keys;
    for (const Value& entry : entries.items()) {
        if (!entry.is_map()) continue;
        const std::string key = text_of(entry["key"]);
        const std::string cls = cards::class_key(entry["cls"]);
        const Value& cards = entry["cards"];
        const Value& code = entry["code"];
        if (key.empty() || keys.contains(key) || cls.empty()) continue;
        if (!cards.is_sequence() || cards.size() == 0) continue;
        if (!code.is_string() || code.as_string().empty()) continue;
        if (!cards::banned_cards(cards, "Standard").empty()) continue;
        MutableValue copy = thaw(entry);
        // The normalised class replaces the stored one, because `decks_from_playable` copies this
        // field as it stands and lineups compare classes by exact text.
        copy["cls"] = MutableValue(cls);
        kept.push_back(freeze(std::move(copy)));
        // A key is noted after its entry has passed, so a rejected entry does not block a later
        // usable one with the same key.
        keys.insert(key);
    }
    return Value::list(std::move(kept));
}

std::vector<Deck> decks_from_entries(const Value& entries) { return decks_from_playable(playable_entries(entries)); }

// Does no filtering of its own: the input is expected to have gone through `playable_entries`.
std::vector<Deck> decks_from_playable(const Value& playable) {
    std::vector<Deck> decks;
    if (!playable.is_sequence()) return decks;
    decks.reserve(playable.size());
    for (const Value& entry : playable.items()) {
        Deck deck;
        deck.key = text_of(entry["key"]);
        deck.name = text_of(entry["name"]);
        deck.cls = text_of(entry["cls"]);
        const std::string archetype = text_of(entry["archetype_name"]);
        // Without an archetype name, the deck's own name is what gets looked up among the votes.
        deck.archetype = archetype.empty() ? deck.name : archetype;
        deck.code = text_of(entry["code"]);
        decks.push_back(std::move(deck));
    }
    return decks;
}

void validate_lineup(const Lineup& lineup, std::string_view format_key) {
    const int size = lineup_size(format_key);
    if (lineup.size() != static_cast<std::size_t>(size)) throw ValueError(choose_exactly_message(size));
    for (std::size_t i = 0; i < lineup.size(); ++i) {
        for (std::size_t j = i + 1; j < lineup.size(); ++j) {
            if (lineup[i].key == lineup[j].key || lineup[i].cls == lineup[j].cls) {
                throw ValueError(std::string(LINEUP_NEEDS_DIFFERENT_CLASSES));
            }
        }
    }
}

// Counts by class sizes without building any lineup: `table[k]` is the number of ways to take k
// decks from k different classes seen so far. Classes of 2, 3 and 1 decks at size 2 take the table
// from [1, 0, 0] through [1, 2, 0] and [1, 5, 6] to [1, 6, 11], so there are 11 lineups.
std::int64_t lineup_count(const std::vector<Deck>& pool, std::string_view format_key) {
    const int size = lineup_size(format_key);
    std::map<std::string, std::int64_t> per_class;
    for (const Deck& deck : pool) ++per_class[deck.cls];
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> table(static_cast<std::size_t>(size) + 1, 0);
    table[0] = 1;
    for (const auto& [cls, n] : per_class) {
        // Runs downwards so that `table[k - 1]` still excludes the current class; upwards, one
        // class could fill two places.
        for (std::size_t k = static_cast<std::size_t>(size); k >= 1; --k) {
            std::int64_t product = 0;
            // Dividing first detects an overflow without causing one. The product and the sum both
            // stop at the largest 64-bit value.
            if (table[k - 1] != 0 && n > most / table[k - 1]) {
                product = most;
            } else {
                product = table[k - 1] * n;
            }
            table[k] = table[k] > most - product ? most : table[k] + product;
        }
    }
    return table[static_cast<std::size_t>(size)];
}

std::vector<Lineup> candidate_lineups(const std::vector<Deck>& pool, std::string_view format_key,
                                      const std::vector<Deck>& locked, const CancelCheck& cancelled) {
    const int size = lineup_size(format_key);
    const std::vector<Deck> sorted = sorted_by_key(pool);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].key == sorted[i - 1].key) throw ValueError(std::string(POOL_HAS_DUPLICATES));
    }
    std::unordered_set<std::string> locked_classes;
    for (const Deck& deck : locked) locked_classes.insert(deck.cls);
    if (locked.size() > static_cast<std::size_t>(size) || locked_classes.size() != locked.size()) {
        throw ValueError(std::string(LOCKED_DECKS_MUST_FIT));
    }
    for (const Deck& deck : locked) {
        if (std::find(sorted.begin(), sorted.end(), deck) == sorted.end()) {
            throw ValueError(std::string(LOCKED_DECK_NOT_IN_POOL));
        }
    }
    std::vector<const Deck*> available;
    std::vector<std::uint32_t> class_of;
    std::unordered_map<std::string, std::uint32_t> class_ids;
    for (const Deck& deck : sorted) {
        // The class of a locked deck is taken, so its other decks leave the choice. The walk then
        // needs to compare classes among its own picks alone.
        if (locked_classes.contains(deck.cls)) continue;
        available.push_back(&deck);
        // Classes are numbered in order of first appearance, and a repeated class gets its
        // existing number back. The numbers index `used`.
        class_of.push_back(class_ids.emplace(deck.cls, static_cast<std::uint32_t>(class_ids.size())).first->second);
    }
    const std::size_t choose = static_cast<std::size_t>(size) - locked.size();
    const CancelCheck& stop = cancelled ? cancelled : CancelCheck(never);

    std::vector<Lineup> lineups;
    // Combinations of available positions in lexicographic order; a prefix
    // that repeats a class can only lead to skipped combinations, so the walk
    // does not descend into it.
    std::vector<std::size_t> picked;
    picked.reserve(choose);
    std::vector<bool> used(class_ids.size(), false);
    // Locked decks come first in the order given, followed by the picks in ascending key order.
    // The limit is tested after adding, so exactly `MAX_CANDIDATES` lineups are accepted and one
    // more throws.
    const auto emit = [&] {
        if (stop()) throw Cancelled(std::string(CALCULATION_CANCELLED));
        Lineup lineup = locked;
        for (const std::size_t position : picked) lineup.push_back(*available[position]);
        lineups.push_back(std::move(lineup));
        if (static_cast<std::int64_t>(lineups.size()) > MAX_CANDIDATES) throw ValueError(pool_exceeds_message());
    };
    // The lambda receives itself as an argument in order to recurse. If the locked decks fill the
    // lineup, `choose` is 0 and the first call emits that single lineup.
    const auto walk = [&](auto&& self, std::size_t from) -> void {
        if (picked.size() == choose) {
            emit();
            return;
        }
        const std::size_t remaining = choose - picked.size();
        // Stops when too few positions are left to complete the lineup: with 5 available and 2
        // still to pick, the last useful start is position 3.
        for (std::size_t position = from; position + remaining <= available.size(); ++position) {
            const std::uint32_t cls = class_of[position];
            if (used[cls]) continue;
            used[cls] = true;
            picked.push_back(position);
            self(self, position + 1);
            picked.pop_back();
            used[cls] = false;
        }
    };
    walk(walk, 0);
    if (lineups.empty()) throw ValueError(include_classes_message(size));
    return lineups;
}

// Names are normalised into archetype keys. If two pairs become the same key, the one later in map
// order replaces the earlier.
MatchupMatrix::MatchupMatrix(std::map<engine::KeyPair, RawVote> votes) {
    for (auto& [pair, vote] : votes) {
        votes_.insert_or_assign(
            engine::KeyPair{engine::archetype_key(Value(pair.first)), engine::archetype_key(Value(pair.second))},
            std::move(vote));
    }
}

// Accepts a sequence of rows holding two names and a vote, or a map whose names have the form
// "x|y", split at the first bar. Rows with fewer than three items and names without a bar are
// skipped. Between equal normalised pairs the last one read stays.
MatchupMatrix MatchupMatrix::from_value(const Value& matrix) {
    std::map<engine::KeyPair, RawVote> votes;
    if (matrix.is_sequence()) {
        for (const Value& row : matrix.items()) {
            if (!row.is_sequence() || row.size() < 3) continue;
            votes.insert_or_assign(engine::KeyPair{engine::archetype_key(row.at(0)), engine::archetype_key(row.at(1))},
                                   raw_vote(row.at(2)));
        }
    } else if (matrix.is_map()) {
        for (const auto& [name, vote] : matrix.as_map()) {
            const std::size_t bar = name.find('|');
            if (bar == std::string::npos) continue;
            votes.insert_or_assign(engine::KeyPair{engine::archetype_key(Value(name.substr(0, bar))),
                                                   engine::archetype_key(Value(name.substr(bar + 1)))},
                                   raw_vote(vote));
        }
    }
    // The keys are normalised already, so the votes are stored directly and do not pass through
    // the converting constructor.
    MatchupMatrix result;
    result.votes_ = std::move(votes);
    return result;
}

MatchupMatrix MatchupMatrix::from_index(const engine::SparseMatchupEstimateIndex& index) {
    std::map<engine::KeyPair, RawVote> votes;
    for (const auto& [pair, vote] : index.matrix) {
        if (!vote) continue;
        votes.insert_or_assign(pair, RawVote{vote->opinion, vote->population});
    }
    return MatchupMatrix(std::move(votes));
}

Value Analysis::to_value() const {
    Value::Items rows;
    rows.reserve(matrix.size());
    for (const auto& row : matrix) {
        Value::Items cells(row.begin(), row.end());
        rows.push_back(Value::list(std::move(cells)));
    }
    return Value::map({{"matrix", Value::list(std::move(rows))},
                       {"safe_ban", static_cast<std::int64_t>(safe_ban)},
                       {"pressure_ban", static_cast<std::int64_t>(pressure_ban)},
                       {"floor", floor},
                       {"ceiling", ceiling},
                       {"score", score},
                       {"coverage", coverage},
                       {"known", known},
                       {"pairs", pairs}});
}

Value Generation::to_value() const {
    Value::Items list;
    list.reserve(rows.size());
    for (const GenerationRow& row : rows) {
        Value::Items keys;
        for (const Deck& deck : row.lineup) keys.emplace_back(deck.key);
        list.push_back(Value::map({{"lineup", Value::list(std::move(keys))},
                                   {"score", row.score},
                                   {"floor", row.floor},
                                   {"coverage", row.coverage}}));
    }
    return Value::map({{"rows", Value::list(std::move(list))}, {"evaluated", evaluated}, {"field_size", field_size}});
}

// A deck's index is also its position in `archetype_keys`. These two containers grow together and
// drop nothing, so indices stay valid for the memo's life, while the two tables below may evict
// results and have them computed again.
struct Conquest::Memo {
    std::unordered_map<Deck, std::uint32_t, DeckHash> interned;
    std::vector<std::string> archetype_keys;
    LruTable<std::uint64_t, Matchup, U64Hash> matchups{MATCHUP_MEMO_SIZE};
    LruTable<SeriesKey, double, SeriesKeyHash> series{SERIES_MEMO_SIZE};
};

Conquest::Conquest(MatchupMatrix matrix, CancelCheck cancelled)
    : matrix_(std::move(matrix)), cancelled_(cancelled ? std::move(cancelled) : CancelCheck(never)),
      memo_(std::make_unique<Memo>()) {}

// Destruction and moves are defined here because they need the complete `Memo` type, which is
// known in this file.
Conquest::~Conquest() = default;
Conquest::Conquest(Conquest&&) noexcept = default;
Conquest& Conquest::operator=(Conquest&&) noexcept = default;

void Conquest::check() const {
    if (cancelled_()) throw Cancelled(std::string(CALCULATION_CANCELLED));
}

Conquest::DeckIndices Conquest::intern(const std::vector<Deck>& decks) {
    DeckIndices indices;
    indices.reserve(decks.size());
    for (const Deck& deck : decks) {
        // The next index is the current number of archetype keys, so the push below has to follow
        // every successful insertion to keep both in step.
        const auto [found, added] =
            memo_->interned.try_emplace(deck, static_cast<std::uint32_t>(memo_->archetype_keys.size()));
        if (added) memo_->archetype_keys.push_back(engine::archetype_key(Value(deck.archetype)));
        indices.push_back(found->second);
    }
    return indices;
}

// Averages the vote for x against y with the complement of the vote for y against x, so that the
// two directions add up to 1. Votes of 0.6 and 0.45 give (0.6 + 1 - 0.45) / 2 = 0.575. If the
// reverse is missing it reads as 0.5, and the result is 0.55, halfway back to even.
Matchup Conquest::matchup_of(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t key = (static_cast<std::uint64_t>(a) << 32) | b;
    if (const Matchup* known = memo_->matchups.find(key)) return *known;
    const std::string& x = memo_->archetype_keys[a];
    const std::string& y = memo_->archetype_keys[b];
    Matchup answer{0.5, true};
    // Compares archetypes, not decks: two different decks of one archetype also get an even,
    // supported matchup without any lookup.
    if (x != y) {
        const Matchup forward = read_direction(matrix_.votes(), {x, y});
        const Matchup reverse = read_direction(matrix_.votes(), {y, x});
        answer = Matchup{(forward.probability + 1.0 - reverse.probability) / 2.0,
                         forward.supported || reverse.supported};
    }
    memo_->matchups.insert(key, answer);
    return answer;
}

Matchup Conquest::matchup(const Deck& a, const Deck& b) {
    const std::vector<std::uint32_t> both = intern({a, b});
    return matchup_of(both[0], both[1]);
}

// The chance that side a wins with each of its decks before side b does, when both pick at random
// among the decks left. A winning deck drops out; a losing one stays. With two decks against one
// and even games, a must win twice in a row: 0.5 x 0.5 + 0.5 x 0 = 0.25.
double Conquest::series_of(const std::uint32_t* a, std::size_t na, const std::uint32_t* b, std::size_t nb) {
    const std::optional<std::uint64_t> ka = pack(a, na);
    const std::optional<std::uint64_t> kb = pack(b, nb);
    const bool memoised = ka && kb;
    if (memoised) {
        if (const double* known = memo_->series.find(SeriesKey{*ka, *kb})) return *known;
    }
    // Polled after the memo lookup, so known positions return without asking and each newly
    // computed one can be cancelled.
    check();
    double answer = 0.0;
    // No decks left means a side has won with all of them, so an empty a is a certain win and an
    // empty b a certain loss.
    if (na == 0) {
        answer = 1.0;
    } else if (nb == 0) {
        answer = 0.0;
    } else {
        // S(A without A_i, B) does not depend on j, nor S(A, B without B_j)
        // on i: each is evaluated once, then the pick pairs are summed in
        // order, i over A, j over B.
        std::array<std::uint32_t, 8> small_rest{};
        std::array<double, 8> small_a{};
        std::array<double, 8> small_b{};
        std::vector<std::uint32_t> large_rest;
        std::vector<double> large_a;
        std::vector<double> large_b;
        // One buffer serves both loops, since each remainder is used up by its call before the
        // next is written. Deeper calls read it as their input but write to buffers of their own.
        std::uint32_t* rest = small_rest.data();
        double* without_a = small_a.data();
        double* without_b = small_b.data();
        if (std::max(na, nb) > small_rest.size()) {
            large_rest.resize(std::max(na, nb));
            large_a.resize(na);
            large_b.resize(nb);
            rest = large_rest.data();
            without_a = large_a.data();
            without_b = large_b.data();
        }
        for (std::size_t i = 0; i < na; ++i) {
            std::size_t n = 0;
            for (std::size_t k = 0; k < na; ++k) {
                if (k != i) rest[n++] = a[k];
            }
            without_a[i] = series_of(rest, n, b, nb);
        }
        for (std::size_t j = 0; j < nb; ++j) {
            std::size_t n = 0;
            for (std::size_t k = 0; k < nb; ++k) {
                if (k != j) rest[n++] = b[k];
            }
            without_b[j] = series_of(a, na, rest, n);
        }
        double total = 0.0;
        for (std::size_t i = 0; i < na; ++i) {
            for (std::size_t j = 0; j < nb; ++j) {
                const double p = matchup_of(a[i], b[j]).probability;
                // If a wins this game, deck i leaves its side; otherwise deck j leaves the other.
                // Dividing the sum by na x nb below gives each pair of picks the same chance.
                total += p * without_a[i] + (1.0 - p) * without_b[j];
            }
        }
        answer = total / static_cast<double>(na * nb);
    }
    if (memoised) memo_->series.insert(SeriesKey{*ka, *kb}, answer);
    return answer;
}

double Conquest::series(const std::vector<Deck>& a, const std::vector<Deck>& b) {
    const std::vector<std::uint32_t> ia = intern(a);
    const std::vector<std::uint32_t> ib = intern(b);
    return series_of(ia.data(), ia.size(), ib.data(), ib.size());
}

struct Conquest::Bounds {
    std::size_t safe_ban = 0;
    std::size_t pressure_ban = 0;
    double floor = 0.0;
    double ceiling = 0.0;
};

// Fills `cells` row by row: cell (i, j) is the series after a has lost deck i and b has lost deck
// j. The caller provides room for na x nb values, and both lineups must be non-empty because the
// searches below read the first cell of each row and column.
void Conquest::ban_cells(const DeckIndices& a, const DeckIndices& b, double* cells, Bounds& bounds) {
    const std::size_t na = a.size();
    const std::size_t nb = b.size();
    std::array<std::uint32_t, 8> small_a{};
    std::array<std::uint32_t, 8> small_b{};
    std::vector<std::uint32_t> large_a;
    std::vector<std::uint32_t> large_b;
    std::uint32_t* rest_a = small_a.data();
    std::uint32_t* rest_b = small_b.data();
    // The comma expression resizes the vector first and then takes its data pointer, which would
    // be stale the other way round.
    if (na > small_a.size()) rest_a = (large_a.resize(na), large_a.data());
    if (nb > small_b.size()) rest_b = (large_b.resize(nb), large_b.data());
    for (std::size_t i = 0; i < na; ++i) {
        std::size_t ra = 0;
        for (std::size_t k = 0; k < na; ++k) {
            if (k != i) rest_a[ra++] = a[k];
        }
        for (std::size_t j = 0; j < nb; ++j) {
            std::size_t rb = 0;
            for (std::size_t k = 0; k < nb; ++k) {
                if (k != j) rest_b[rb++] = b[k];
            }
            cells[i * nb + j] = series_of(rest_a, ra, rest_b, rb);
        }
    }
    // For each ban j against b, takes the worst result over the opponent's bans, then keeps the
    // ban whose worst result is highest. Rows (0.4, 0.6) and (0.7, 0.5) have column minima 0.4 and
    // 0.5, so the floor is 0.5 at ban 1. The strict comparison keeps the earlier ban on a tie.
    for (std::size_t j = 0; j < nb; ++j) {
        double floor = cells[j];
        for (std::size_t i = 1; i < na; ++i) floor = std::min(floor, cells[i * nb + j]);
        if (j == 0 || floor > bounds.floor) {
            bounds.floor = floor;
            bounds.safe_ban = j;
        }
    }
    // The same search from the opponent's side: the row whose best result for a is lowest. In that
    // example the row maxima are 0.6 and 0.7, so the ceiling is 0.6 at row 0 and the balanced
    // score is 0.55. The floor cannot exceed the ceiling.
    for (std::size_t i = 0; i < na; ++i) {
        double ceiling = cells[i * nb];
        for (std::size_t j = 1; j < nb; ++j) ceiling = std::max(ceiling, cells[i * nb + j]);
        if (i == 0 || ceiling < bounds.ceiling) {
            bounds.ceiling = ceiling;
            bounds.pressure_ban = i;
        }
    }
}

double Conquest::balanced_score(const DeckIndices& a, const DeckIndices& b) {
    std::array<double, 16> small{};
    std::vector<double> large;
    double* cells = small.data();
    if (a.size() * b.size() > small.size()) cells = (large.resize(a.size() * b.size()), large.data());
    Bounds bounds;
    ban_cells(a, b, cells, bounds);
    return (bounds.floor + bounds.ceiling) / 2.0;
}

Analysis Conquest::analyze_interned(const DeckIndices& a, const DeckIndices& b) {
    Analysis analysis;
    const std::size_t na = a.size();
    const std::size_t nb = b.size();
    std::vector<double> cells(na * nb, 0.0);
    Bounds bounds;
    ban_cells(a, b, cells.data(), bounds);
    analysis.matrix.reserve(na);
    for (std::size_t i = 0; i < na; ++i) {
        analysis.matrix.emplace_back(cells.begin() + static_cast<std::ptrdiff_t>(i * nb),
                                     cells.begin() + static_cast<std::ptrdiff_t>((i + 1) * nb));
    }
    analysis.safe_ban = bounds.safe_ban;
    analysis.pressure_ban = bounds.pressure_ban;
    analysis.floor = bounds.floor;
    analysis.ceiling = bounds.ceiling;
    analysis.score = (bounds.floor + bounds.ceiling) / 2.0;
    for (const std::uint32_t x : a) {
        for (const std::uint32_t y : b) {
            // Mirrors need no votes and are reported as supported, so counting them would inflate
            // the coverage. Three decks a side with one shared archetype leave 8 pairs; if 6 have
            // votes, the coverage is 0.75.
            if (memo_->archetype_keys[x] == memo_->archetype_keys[y]) continue;
            ++analysis.pairs;
            if (matchup_of(x, y).supported) ++analysis.known;
        }
    }
    analysis.coverage =
        analysis.pairs == 0 ? 0.0 : static_cast<double>(analysis.known) / static_cast<double>(analysis.pairs);
    return analysis;
}

Analysis Conquest::analyze(const Lineup& a, const Lineup& b, std::string_view format_key) {
    validate_lineup(a, format_key);
    validate_lineup(b, format_key);
    return analyze_interned(intern(a), intern(b));
}

Generation Conquest::generate(const std::vector<Deck>& pool, const std::vector<FieldRow>& field,
                              std::string_view format_key, const std::vector<Deck>& locked, std::int64_t limit,
                              const ProgressCallback& progress) {
    // Building the candidates comes first, so a faulty pool or lock is reported ahead of a faulty
    // field.
    const std::vector<Lineup> candidates = candidate_lineups(pool, format_key, locked, cancelled_);
    if (field.empty()) throw ValueError(std::string(FIELD_IS_EMPTY));
    for (const FieldRow& row : field) {
        validate_lineup(row.lineup, format_key);
        if (!std::isfinite(row.weight) || !(row.weight > 0.0)) throw ValueError(std::string(FIELD_WEIGHTS_POSITIVE));
    }
    const auto candidate_count = static_cast<std::int64_t>(candidates.size());
    const auto field_count = static_cast<std::int64_t>(field.size());
    // The division rules out overflow before the product is formed. The field is known to be
    // non-empty at this point, so the divisor is at least 1.
    if (candidate_count > MAX_FIELD_ANALYSES / field_count ||
        candidate_count * field_count > MAX_FIELD_ANALYSES) {
        throw ValueError(std::string(FIELD_TOO_LARGE));
    }
    ExactSum weights;
    for (const FieldRow& row : field) weights.add(row.weight);
    // Weights need not add up to 1, since the sums are divided by this total. Scores 0.6 and 0.4
    // with weights 3 and 1 give 2.2 / 4 = 0.55.
    const double total_weight = weights.value();

    // The field is interned once, ahead of the loop, because its lineups are compared with every
    // candidate.
    std::vector<DeckIndices> opponents;
    opponents.reserve(field.size());
    for (const FieldRow& row : field) opponents.push_back(intern(row.lineup));

    std::vector<GenerationRow> rows;
    rows.reserve(candidates.size());
    // Holds the cells of two four-deck lineups and is reused for each pairing. `ban_cells` does
    // not check the room, so a format with more than four decks needs a larger buffer here.
    std::array<double, 16> cells{};
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        check();
        const DeckIndices mine = intern(candidates[k]);
        ExactSum score;
        ExactSum floor;
        ExactSum coverage;
        for (std::size_t f = 0; f < field.size(); ++f) {
            Bounds bounds;
            ban_cells(mine, opponents[f], cells.data(), bounds);
            std::int64_t pairs = 0;
            std::int64_t known = 0;
            for (const std::uint32_t x : mine) {
                for (const std::uint32_t y : opponents[f]) {
                    if (memo_->archetype_keys[x] == memo_->archetype_keys[y]) continue;
                    ++pairs;
                    if (matchup_of(x, y).supported) ++known;
                }
            }
            const double weight = field[f].weight;
            score.add(weight * ((bounds.floor + bounds.ceiling) / 2.0));
            floor.add(weight * bounds.floor);
            coverage.add(weight * (pairs == 0 ? 0.0 : static_cast<double>(known) / static_cast<double>(pairs)));
        }
        rows.push_back(GenerationRow{candidates[k], score.value() / total_weight, floor.value() / total_weight,
                                     coverage.value() / total_weight});
        // Reports after the first candidate, after every tenth one from there and after the last:
        // 25 candidates report 1, 11, 21 and 25.
        if (progress && (k % 10 == 0 || k + 1 == candidates.size())) {
            progress(static_cast<std::int64_t>(k + 1), candidate_count);
        }
    }
    // Higher score first, then higher coverage. Remaining ties go by the deck keys in lineup
    // order, so the ranking does not depend on how the sort arranges equal rows.
    const auto better = [](const GenerationRow& x, const GenerationRow& y) {
        if (x.score != y.score) return x.score > y.score;
        if (x.coverage != y.coverage) return x.coverage > y.coverage;
        return std::lexicographical_compare(x.lineup.begin(), x.lineup.end(), y.lineup.begin(), y.lineup.end(),
                                            [](const Deck& p, const Deck& q) { return p.key < q.key; });
    };
    // A negative limit keeps nothing and a large one keeps all rows. The partial sort orders just
    // the rows that are kept, while `evaluated` still reports the full number of candidates.
    const std::size_t keep = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, candidate_count));
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(keep), rows.end(), better);
    rows.resize(keep);
    Generation generation;
    generation.rows = std::move(rows);
    generation.evaluated = candidate_count;
    generation.field_size = field_count;
    return generation;
}

}  // namespace lorvane::tournament
