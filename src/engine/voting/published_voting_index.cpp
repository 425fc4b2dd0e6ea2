/*
 * Turns a published payload into win and loss tables, one for each rank group and time window, and
 * answers lookups on them. Building takes two passes over the count rows: the first finds which
 * named archetypes are used and gives them dense positions, the second fills square tables
 * addressed by those positions. Raw rank tables are then combined into groups, and the pairs that
 * were played are listed last. All tables of one index share the same positions, so these must be
 * fixed before any table is made. Malformed, duplicate or overflowing rows stop the build with a
 * ValueError.
 */
#include "engine/voting/published_voting_index.h"

#include <algorithm>
#include <span>

#include "base/error.h"
#include "base/text.h"
#include "engine/estimation/rank_targets.h"
#include "publications/stats_access.h"

namespace lorvane::engine {
namespace {

// Stops the build when either list changes size, because layer slots are numbered group *
// WINDOWS.size() + step.
static_assert(RANKS.size() * WINDOWS.size() == 15);

using Layer = PublishedVotingIndex::Layer;

[[noreturn]] void overflow() { throw ValueError(std::string(publications::STATS_COUNTS_OVERFLOW)); }

// Both sums go into a local first, so the total is unchanged when either one overflows. The
// builtin reports overflow instead of running into undefined signed arithmetic.
void add_checked(WinLoss& total, std::int64_t wins, std::int64_t losses) {
    WinLoss sum;
    if (__builtin_add_overflow(total.wins, wins, &sum.wins) ||
        __builtin_add_overflow(total.losses, losses, &sum.losses)) {
        overflow();
    }
    total = sum;
}

// Every cell's games must fit too, so any slice of it has a games count.
void check_games(const Layer& layer) {
    for (std::size_t p = 0; p < layer.width(); ++p) {
        for (std::size_t o = 0; o < layer.width(); ++o) {
            std::int64_t games = 0;
            // Wins and losses can each fit while their sum does not: 2^62 of both makes 2^63, one
            // more than the largest 64-bit signed value.
            if (__builtin_add_overflow(layer.at(p, o).wins, layer.at(p, o).losses, &games)) overflow();
        }
    }
}

// The rows of a block: its "a" member (a map block with "a" is a layer).
const Value* index_block_rows(const Value& counts, std::string_view window, std::string_view rank) {
    const Value& block = counts[window][rank];
    // A block that is not a map, or has no "a", counts as absent and not as an error. What "a"
    // holds is checked by the caller.
    return block.is_map() ? block.find("a") : nullptr;
}

// The four leading integers of a row, nothing unless they are all integers
// of at least 0.
struct RowCounts {
    std::int64_t pilot, opponent, wins, losses;
};

// Call this only after is_row has passed, because the first four items are read without a size
// check.
std::optional<RowCounts> index_row_counts(const Value& row) {
    const Value::Items& items = row.items();
    std::int64_t counts[4];
    for (std::size_t k = 0; k < 4; ++k) {
        if (!items[k].is_int()) return std::nullopt;
        counts[k] = items[k].as_int();
        if (counts[k] < 0) return std::nullopt;
    }
    return RowCounts{counts[0], counts[1], counts[2], counts[3]};
}

bool is_row(const Value& row) { return row.is_sequence() && row.size() >= 4; }

}  // namespace

std::shared_ptr<const PublishedVotingIndex> PublishedVotingIndex::from_payload(const Value& payload) {
    std::shared_ptr<PublishedVotingIndex> index(new PublishedVotingIndex());

    const Value& names = payload["names"];
    if (!names.is_null()) {
        for (const auto& [key, name] : names.as_map()) {
            // If two keys read as the same number, the later name replaces the earlier one.
            const std::optional<std::int64_t> number = read_int(Value(key));
            if (!number) throw ValueError(std::string(INVALID_GLOBAL_ARCHETYPE_INDEX));
            index->names_[*number] = text_form(name);
        }
    }

    const Value& cohorts = payload["rank_cohorts"];
    // With disjoint cohorts each rank group has a key of its own; otherwise a group may be the sum
    // of several rank keys.
    index->disjoint_ = cohorts.is_string() && cohorts.as_string() == publications::FIVE_V1;
    const std::span<const std::string_view> rank_keys =
        index->disjoint_ ? std::span<const std::string_view>(publications::DISJOINT_RANK_KEYS)
                         : std::span<const std::string_view>(publications::RANK_KEYS);
    const Value& counts = payload["counts"];

    // The indexes that rows can use: named, in a row that passes the checks.
    {
        std::vector<std::int64_t> named;
        named.reserve(index->names_.size());
        for (const auto& [number, name] : index->names_) named.push_back(number);
        const Positions names(std::move(named));
        // One flag for each named archetype, set when a usable row mentions it on either side.
        std::vector<std::uint8_t> used(names.sorted().size(), 0);
        for (const PublicationWindow& window : WINDOWS) {
            for (std::string_view rank : rank_keys) {
                const Value* rows = index_block_rows(counts, window.key, rank);
                if (rows == nullptr || !rows->is_sequence()) continue;
                for (const Value& row : rows->items()) {
                    // Bad rows are only skipped in this pass; the second pass visits the same
                    // blocks and throws for them.
                    if (!is_row(row)) continue;
                    const std::optional<RowCounts> read = index_row_counts(row);
                    if (!read) continue;
                    const std::optional<std::size_t> pilot = names.find(read->pilot);
                    const std::optional<std::size_t> opponent = names.find(read->opponent);
                    if (!pilot || !opponent) continue;
                    used[*pilot] = 1;
                    used[*opponent] = 1;
                }
            }
        }
        std::vector<std::int64_t> archetypes;
        // Walking the flags in order keeps the archetypes ascending, as Positions requires. If 0,
        // 3, 7 and 9 are named and rows use only 3 and 9, these get positions 0 and 1, and the
        // tables are 2 by 2 instead of 4 by 4.
        for (std::size_t i = 0; i < used.size(); ++i) {
            if (used[i] != 0) archetypes.push_back(names.sorted()[i]);
        }
        index->positions_ = Positions(std::move(archetypes));
    }
    const std::size_t n = index->positions_.sorted().size();

    // Marks cells with at least one game in any raw layer, including layers whose group later
    // turns out incomplete.
    std::vector<std::uint8_t> observed(n * n, 0);
    // The block that last saw each cell, for the duplicate check.
    std::vector<std::uint32_t> seen(n * n, 0);
    // Raised before each block is read, so 0 in seen means never seen and the array needs no
    // clearing between blocks.
    std::uint32_t block_number = 0;

    for (std::size_t step = 0; step < WINDOWS.size(); ++step) {
        std::vector<std::optional<Layer>> raw(rank_keys.size());
        for (std::size_t r = 0; r < rank_keys.size(); ++r) {
            const Value* rows = index_block_rows(counts, WINDOWS[step].key, rank_keys[r]);
            // A missing block leaves raw[r] without a layer, while an empty list of rows gives a
            // layer of zeros. The group step below depends on this difference.
            if (rows == nullptr) continue;
            if (!rows->is_sequence()) throw ValueError(std::string(MALFORMED_GLOBAL_VOTING_ROW));
            ++block_number;
            Layer layer(n);
            for (const Value& row : rows->items()) {
                if (!is_row(row)) throw ValueError(std::string(MALFORMED_GLOBAL_VOTING_ROW));
                const std::optional<RowCounts> read = index_row_counts(row);
                if (!read) throw ValueError(std::string(INVALID_GLOBAL_VOTING_COUNTS));
                const std::optional<std::size_t> pilot = index->position(read->pilot);
                const std::optional<std::size_t> opponent = index->position(read->opponent);
                // Only named indexes have positions.
                if (!pilot || !opponent) continue;
                // The cell is for an ordered pair, so a reverse row is no duplicate: with n = 3,
                // pair (1, 2) is cell 5 and (2, 1) is cell 7.
                const std::size_t cell = *pilot * n + *opponent;
                if (seen[cell] == block_number) throw ValueError(std::string(DUPLICATE_GLOBAL_VOTING_MATCHUP));
                seen[cell] = block_number;
                // Both perspectives: an existing reverse row adds to the same
                // total; a mirror row counts once.
                add_checked(layer.at(*pilot, *opponent), read->wins, read->losses);
                // Rows A-B with 30 wins and 20 losses and B-A with 10 and 5 give A-B 35 and 30,
                // and B-A 30 and 35. Adding a mirror row from both sides would count its games
                // twice.
                if (*pilot != *opponent) add_checked(layer.at(*opponent, *pilot), read->losses, read->wins);
            }
            check_games(layer);
            for (std::size_t p = 0; p < n; ++p) {
                for (std::size_t o = 0; o < n; ++o) {
                    const WinLoss& cell = layer.at(p, o);
                    if (cell.wins > 0 || cell.losses > 0) observed[p * n + o] = 1;
                }
            }
            raw[r] = std::move(layer);
        }

        for (std::size_t group = 0; group < RANKS.size(); ++group) {
            // The group's raw layers: one cohort key, or GROUP_KEYS' keys.
            const std::size_t first = index->disjoint_ ? group
                                                        : static_cast<std::size_t>(GROUP_KEYS[group].data() -
                                                                                   publications::RANK_KEYS.data());
            // A disjoint group uses the raw layer with its own number, so those keys must follow
            // the order of RANKS. Otherwise first is a difference of pointers, which works only
            // while GROUP_KEYS[group] views a run inside RANK_KEYS itself.
            const std::size_t count = index->disjoint_ ? 1 : GROUP_KEYS[group].size();
            bool complete = true;
            // One missing key leaves the whole group without a layer, since a partial sum would
            // pass for the full count.
            for (std::size_t k = first; k < first + count; ++k) complete = complete && raw[k].has_value();
            if (!complete) continue;
            std::optional<Layer>& slot = index->layers_[group * WINDOWS.size() + step];
            if (count == 1) {
                // The move empties the layer, but raw[first] still reports a value, so no later
                // group may read the same key.
                slot = std::move(raw[first]);
                continue;
            }
            Layer sum(n);
            for (std::size_t k = first; k < first + count; ++k) {
                for (std::size_t p = 0; p < n; ++p) {
                    for (std::size_t o = 0; o < n; ++o) {
                        const WinLoss& cell = raw[k]->at(p, o);
                        add_checked(sum.at(p, o), cell.wins, cell.losses);
                    }
                }
            }
            // The sum needs its own check: layers that each passed can exceed the limit together.
            check_games(sum);
            slot = std::move(sum);
        }
    }

    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t o = 0; o < n; ++o) {
            // Pairs come out by ascending pilot, then opponent. Two different archetypes appear in
            // both orders, because each row filled both cells.
            if (observed[p * n + o] != 0) index->pairs_.push_back({index->archetypes()[p], index->archetypes()[o]});
        }
    }
    return index;
}

// Returns null for a number out of range as well as for a group and window without data. The
// pointer refers into this index and must not outlive it.
const PublishedVotingIndex::Layer* PublishedVotingIndex::layer(std::size_t group, std::size_t window) const noexcept {
    if (group >= RANKS.size() || window >= WINDOWS.size()) return nullptr;
    const std::optional<Layer>& slot = layers_[group * WINDOWS.size() + window];
    return slot ? &*slot : nullptr;
}

const PublishedVotingIndex::Layer* PublishedVotingIndex::layer(std::string_view group,
                                                               std::string_view window) const noexcept {
    // An unknown group or window name gives null, the same as a layer that does not exist.
    const std::optional<std::size_t> g = rank_index(group);
    const std::optional<std::size_t> w = window_step(window);
    if (!g || !w) return nullptr;
    return layer(*g, *w);
}

std::vector<LayerKey> PublishedVotingIndex::layers() const {
    std::vector<LayerKey> keys;
    for (std::size_t group = 0; group < RANKS.size(); ++group) {
        for (std::size_t step = 0; step < WINDOWS.size(); ++step) {
            // Lists existing layers by group, then window. The keys carry the window's label, not
            // the key used to read the payload.
            if (layer(group, step) != nullptr) keys.emplace_back(RANKS[group], WINDOWS[step].label);
        }
    }
    return keys;
}

// The input must be ascending, because the ends are taken as the range and find may use a binary
// search.
PublishedVotingIndex::Positions::Positions(std::vector<std::int64_t> sorted) : sorted_(std::move(sorted)) {
    if (sorted_.empty()) return;
    first_ = sorted_.front();
    // A table when the indexes are compact (published indexes count up from 0).
    const auto span = static_cast<std::uint64_t>(sorted_.back()) - static_cast<std::uint64_t>(first_);
    // The difference is taken unsigned, so indexes far apart cannot overflow. Ten indexes allow a
    // span of up to 1063; beyond that the table stays empty and find searches sorted_ instead.
    if (span >= 4 * sorted_.size() + 1024) return;
    table_.assign(static_cast<std::size_t>(span) + 1, 0);
    for (std::size_t i = 0; i < sorted_.size(); ++i) {
        // Entries hold the position plus one, leaving 0 to mark a gap. Indexes 3 and 9 give a
        // table of 7 with 1 at offset 0 and 2 at offset 6, so find(9) returns 1 and find(5)
        // returns nothing.
        table_[static_cast<std::size_t>(sorted_[i] - first_)] = static_cast<std::int32_t>(i + 1);
    }
}

std::optional<std::size_t> PublishedVotingIndex::Positions::find(std::int64_t index) const noexcept {
    if (!table_.empty()) {
        if (index < first_) return std::nullopt;
        const auto offset = static_cast<std::uint64_t>(index) - static_cast<std::uint64_t>(first_);
        if (offset >= table_.size() || table_[offset] == 0) return std::nullopt;
        return static_cast<std::size_t>(table_[offset] - 1);
    }
    // Reached when no table was built, including for an empty list, where the search ends at once
    // with nothing found.
    const auto found = std::lower_bound(sorted_.begin(), sorted_.end(), index);
    if (found == sorted_.end() || *found != index) return std::nullopt;
    return static_cast<std::size_t>(found - sorted_.begin());
}

std::optional<std::size_t> PublishedVotingIndex::position(std::int64_t index) const noexcept {
    return positions_.find(index);
}

// The layer must come from this same index, since positions differ between indexes. A pair with an
// unknown archetype gives a default WinLoss, not an error.
WinLoss PublishedVotingIndex::counts(const Layer& layer, ArchetypePair pair) const noexcept {
    const std::optional<std::size_t> pilot = position(pair.pilot);
    const std::optional<std::size_t> opponent = position(pair.opponent);
    if (!pilot || !opponent) return {};
    return layer.at(*pilot, *opponent);
}

}  // namespace lorvane::engine
