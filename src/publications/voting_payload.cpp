/*
 * Reshapes a statistics publication into the map that voting reads, and keeps win and loss totals
 * per directed archetype pair. The payload side copies nothing apart: the layout tag picks the
 * rank keys, then each listed window is filtered block by block. The totals side keeps each pair
 * once in `entries_`, in arrival order, and finds it through a square array for small indices or a
 * hashed slot table for the rest. Both indexes store position + 1, so 0 can mean absent, and
 * growth of the entry vector does not disturb them.
 */
#include "publications/voting_payload.h"

#include <algorithm>
#include <string>

#include "base/error.h"
#include "publications/stats_access.h"

namespace lorvane::publications {
namespace {

bool lists_text(const Value& list, std::string_view text) {
    if (!list.is_sequence()) return false;
    return std::any_of(list.items().begin(), list.items().end(),
                       [&](const Value& item) { return item.is_string() && item.as_string() == text; });
}

// The member as stored, an empty list when absent or null.
Value list_or_empty(const Value& map, std::string_view key) {
    const Value& member = map[key];
    return member.is_null() ? Value::list({}) : member;
}

// Blocks come out in the order of `rank_keys`, not in stored order. An "a" that is present but
// null still keeps its block, while a null "d" becomes an empty list.
template <std::size_t N>
Value window_blocks(const Value& window, const std::array<std::string_view, N>& rank_keys) {
    std::vector<Value::Entry> blocks;
    for (std::string_view rank : rank_keys) {
        const Value& block = window[rank];
        const Value* archetype_rows = block.is_map() ? block.find("a") : nullptr;
        if (archetype_rows == nullptr) continue;
        blocks.emplace_back(std::string(rank), Value::map({{"a", *archetype_rows}, {"d", list_or_empty(block, "d")}}));
    }
    return Value::map(std::move(blocks));
}

std::int64_t checked_sum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // The builtin reports the overflow instead of performing it; a plain signed addition would be
    // undefined there.
    if (__builtin_add_overflow(a, b, &sum)) throw ValueError(std::string(STATS_COUNTS_OVERFLOW));
    return sum;
}

}  // namespace

Value voting_payload(const Value& publication, const Value& names) {
    const Value& access = publication["stats_access"];
    // The type is tested before the text is read, so a null or non-text tag falls back to the
    // cumulative keys.
    const bool disjoint = access.is_string() && access.as_string() == FIVE_V1;
    const Value& listed = publication["windows"];
    const Value& stats = publication["stats"];
    std::vector<Value::Entry> counts;
    for (const PublicationWindow& window : WINDOWS) {
        if (!lists_text(listed, window.key)) continue;
        const Value& blocks = stats[window.key];
        counts.emplace_back(std::string(window.key),
                            disjoint ? window_blocks(blocks, DISJOINT_RANK_KEYS) : window_blocks(blocks, RANK_KEYS));
    }
    return Value::map({
        {"rank_cohorts", access},
        {"names", names},
        {"counts", Value::map(std::move(counts))},
        {"decks", list_or_empty(publication, "decks")},
        {"archetypes", list_or_empty(publication, "archetypes")},
        {"universe_id", publication["universe_id"]},
        {"classifier_version", publication["classifier_version"]},
        {"stats_version", publication["version"]},
    });
}

// Multiplying the pilot first keeps reversed pairs apart: a bare xor would give (1, 2) and (2, 1)
// the same 3. The low bits of the result choose the slot and the high 32 bits become the tag.
std::size_t ArchetypePairHash::operator()(const ArchetypePair& pair) const noexcept {
    // splitmix64 finaliser over both indices.
    std::uint64_t x = static_cast<std::uint64_t>(pair.pilot) * 0x9E3779B97F4A7C15ULL ^
                      static_cast<std::uint64_t>(pair.opponent);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return static_cast<std::size_t>(x);
}

MatchupTotals::MatchupTotals(std::size_t dense_below)
    : dense_below_(dense_below), dense_(dense_below * dense_below, 0) {}

void MatchupTotals::reserve(std::size_t pairs) {
    entries_.reserve(pairs);
    // With a dense square, the slot table is left to grow in `add`.
    if (dense_below_ > 0) return;
    // Doubling from 16 keeps a power of two: 20 pairs need 40 slots and get 64.
    std::size_t wanted = 16;
    while (wanted < pairs * 2) wanted *= 2;
    if (wanted > slots_.size()) rehash(wanted);
}

// Needs a non-empty table with a free slot, otherwise the mask is wrong or the probe never ends.
// The half-full limit in `add` guarantees the free slot.
std::size_t MatchupTotals::slot_of(ArchetypePair pair) const noexcept {
    const std::size_t hash = ArchetypePairHash{}(pair);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot].entry != 0 && (slots_[slot].tag != tag || entries_[slots_[slot].entry - 1].first != pair)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

// Rebuilt from `entries_` alone. Each pair is there once, so the first free slot will do without
// comparing pairs.
void MatchupTotals::rehash(std::size_t slot_count) {
    slots_.assign(slot_count, Slot{});
    const std::size_t mask = slot_count - 1;
    for (std::size_t position = 0; position < entries_.size(); ++position) {
        const ArchetypePair pair = entries_[position].first;
        if (dense(pair)) continue;
        const std::size_t hash = ArchetypePairHash{}(pair);
        std::size_t slot = hash & mask;
        while (slots_[slot].entry != 0) slot = (slot + 1) & mask;
        slots_[slot] = {static_cast<std::uint32_t>(position + 1), static_cast<std::uint32_t>(hash >> 32)};
    }
}

std::size_t MatchupTotals::position_of(ArchetypePair pair) const noexcept {
    if (dense(pair)) {
        return dense_[static_cast<std::size_t>(pair.pilot) * dense_below_ + static_cast<std::size_t>(pair.opponent)];
    }
    if (slots_.empty()) return 0;
    return slots_[slot_of(pair)].entry;
}

void MatchupTotals::add_to(std::size_t entry, WinLoss counts) {
    WinLoss& total = entries_[entry - 1].second;
    // Both sums are made before the total is assigned, so an overflow in the losses leaves the
    // wins unchanged.
    const WinLoss sum{checked_sum(total.wins, counts.wins), checked_sum(total.losses, counts.losses)};
    total = sum;
}

void MatchupTotals::add(ArchetypePair pair, WinLoss counts) {
    if (entries_.size() >= UINT32_MAX) throw ValueError(std::string(STATS_COUNTS_OVERFLOW));
    if (dense(pair)) {
        std::uint32_t& cell =
            dense_[static_cast<std::size_t>(pair.pilot) * dense_below_ + static_cast<std::size_t>(pair.opponent)];
        if (cell != 0) return add_to(cell, counts);
        entries_.emplace_back(pair, counts);
        // After the append, the size is the new entry's position + 1.
        cell = static_cast<std::uint32_t>(entries_.size());
        return;
    }
    // Growth comes before the lookup because `rehash` would invalidate the slot reference. With 16
    // slots, the ninth entry makes 18 > 16 and doubles the table.
    if ((entries_.size() + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
    Slot& slot = slots_[slot_of(pair)];
    if (slot.entry != 0) return add_to(slot.entry, counts);
    entries_.emplace_back(pair, counts);
    slot = {static_cast<std::uint32_t>(entries_.size()), static_cast<std::uint32_t>(ArchetypePairHash{}(pair) >> 32)};
}

// The pointer goes into the entry vector, so a later `add` or `reserve` may invalidate it.
const WinLoss* MatchupTotals::find(ArchetypePair pair) const noexcept {
    const std::size_t entry = position_of(pair);
    return entry == 0 ? nullptr : &entries_[entry - 1].second;
}

void add_both_perspectives(MatchupTotals& totals, ArchetypePair pair, WinLoss counts) {
    totals.add(pair, counts);
    if (pair.pilot != pair.opponent) totals.add({pair.opponent, pair.pilot}, {counts.losses, counts.wins});
}

MatchupTotals archetype_perspectives(const MatchupTotals& observations) {
    MatchupTotals totals;
    // An observation creates at most two pairs. For example, (1, 2) at 5-3 and (2, 1) at 1-4 end
    // as 9-4 and 4-9.
    totals.reserve(observations.size() * 2);
    for (const auto& [pair, counts] : observations.entries()) add_both_perspectives(totals, pair, counts);
    return totals;
}

}  // namespace lorvane::publications
