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
    if (__builtin_add_overflow(a, b, &sum)) throw ValueError(std::string(STATS_COUNTS_OVERFLOW));
    return sum;
}

}  // namespace

Value voting_payload(const Value& publication, const Value& names) {
    const Value& access = publication["stats_access"];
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

void MatchupTotals::reserve(std::size_t pairs) {
    entries_.reserve(pairs);
    positions_.reserve(pairs);
}

void MatchupTotals::add(ArchetypePair pair, WinLoss counts) {
    const auto [found, inserted] = positions_.try_emplace(pair, entries_.size());
    if (inserted) {
        entries_.emplace_back(pair, counts);
        return;
    }
    WinLoss& total = entries_[found->second].second;
    const WinLoss sum{checked_sum(total.wins, counts.wins), checked_sum(total.losses, counts.losses)};
    total = sum;
}

const WinLoss* MatchupTotals::find(ArchetypePair pair) const noexcept {
    const auto found = positions_.find(pair);
    return found == positions_.end() ? nullptr : &entries_[found->second].second;
}

MatchupTotals archetype_perspectives(const MatchupTotals& observations) {
    MatchupTotals totals;
    totals.reserve(observations.size() * 2);
    for (const auto& [pair, counts] : observations.entries()) {
        totals.add(pair, counts);
        if (pair.pilot != pair.opponent) totals.add({pair.opponent, pair.pilot}, {counts.losses, counts.wins});
    }
    return totals;
}

}  // namespace lorvane::publications
