#pragma once

// PublishedVotingIndex: the validated, immutable view of one voting payload
// (the compact Global counts of a statistics publication). Every block of
// archetype rows is checked, turned into two-perspective totals and folded
// into one layer per (voting group, window); the pool builder then reads a
// pair's counts of any layer in constant time.
//
// Archetype indexes are renumbered densely (the indexes named in "names"
// that some row uses, ascending) and each layer is a dense N x N table of
// (wins, losses). A layer the payload does not provide is absent, which is
// not the same as a present layer without games.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "publications/voting_payload.h"

namespace lorvane::engine {

using publications::ArchetypePair;
using publications::WinLoss;

// ValueError texts of from_payload, in the order the rows are checked.
inline constexpr std::string_view INVALID_GLOBAL_ARCHETYPE_INDEX = "Invalid Global archetype index";
inline constexpr std::string_view MALFORMED_GLOBAL_VOTING_ROW = "Malformed Global voting row";
inline constexpr std::string_view INVALID_GLOBAL_VOTING_COUNTS = "Invalid Global voting counts";
inline constexpr std::string_view DUPLICATE_GLOBAL_VOTING_MATCHUP = "Duplicate Global voting matchup";

// The name of a layer: a RANKS label and a WINDOWS label (both views into
// those constant tables).
using LayerKey = std::pair<std::string_view, std::string_view>;

class PublishedVotingIndex {
public:
    // One (voting group, window) layer: the two-perspective totals of every
    // dense pair, row-major by pilot.
    class Layer {
    public:
        explicit Layer(std::size_t archetypes) : width_(archetypes), cells_(archetypes * archetypes) {}
        [[nodiscard]] const WinLoss& at(std::size_t pilot, std::size_t opponent) const noexcept {
            return cells_[pilot * width_ + opponent];
        }
        [[nodiscard]] WinLoss& at(std::size_t pilot, std::size_t opponent) noexcept {
            return cells_[pilot * width_ + opponent];
        }
        [[nodiscard]] std::size_t width() const noexcept { return width_; }

    private:
        std::size_t width_;
        std::vector<WinLoss> cells_;
    };

    // Validates the payload:
    //  - "names": every key must read as an integer (read_int), else
    //    INVALID_GLOBAL_ARCHETYPE_INDEX; names in their text form.
    //  - For each window of WINDOWS and each rank key of the layout
    //    (DISJOINT_RANK_KEYS when "rank_cohorts" is "five-v1", else
    //    RANK_KEYS), a map block with "a" in "counts" gives a raw layer. Its
    //    rows, in order: a row that is not a list or tuple of at least four
    //    items is MALFORMED_GLOBAL_VOTING_ROW; one whose first four items are
    //    not all integers of at least 0 (a Boolean is no integer) is
    //    INVALID_GLOBAL_VOTING_COUNTS; one naming an index missing from
    //    "names" is skipped; a second row of one (pilot, opponent) in the
    //    block is DUPLICATE_GLOBAL_VOTING_MATCHUP.
    //  - Each raw layer becomes its two-perspective totals; the layer of a
    //    group and window is the sum of the raw layers of the group's rank
    //    keys, absent when any of them is missing.
    // A total, or a cell's wins plus losses, beyond int64 is the ValueError
    // publications::STATS_COUNTS_OVERFLOW.
    [[nodiscard]] static std::shared_ptr<const PublishedVotingIndex> from_payload(const Value& payload);

    // Archetype index to display name.
    [[nodiscard]] const std::map<std::int64_t, std::string>& names() const noexcept { return names_; }
    // True for the disjoint "five-v1" layout.
    [[nodiscard]] bool disjoint_ranks() const noexcept { return disjoint_; }
    // Every pair with at least one game in some raw layer, both perspectives,
    // sorted.
    [[nodiscard]] const std::vector<ArchetypePair>& pairs() const noexcept { return pairs_; }

    // The layer of a group (rank index) and window step, nullptr when absent.
    [[nodiscard]] const Layer* layer(std::size_t group, std::size_t window) const noexcept;
    // The same by labels; nullptr for an absent layer or an unknown label.
    [[nodiscard]] const Layer* layer(std::string_view group, std::string_view window) const noexcept;
    // The present layers in (group, window) order.
    [[nodiscard]] std::vector<LayerKey> layers() const;

    // The pair's totals in the layer, (0, 0) when it has none.
    [[nodiscard]] WinLoss counts(const Layer& layer, ArchetypePair pair) const noexcept;
    // The dense position of an archetype index, nothing when no row uses it.
    [[nodiscard]] std::optional<std::size_t> position(std::int64_t index) const noexcept;
    // The archetype index of each dense position, ascending.
    [[nodiscard]] const std::vector<std::int64_t>& archetypes() const noexcept { return positions_.sorted(); }

    // Positions of sorted archetype indexes: a direct table over a compact
    // range of indexes, else a binary search.
    class Positions {
    public:
        Positions() = default;
        explicit Positions(std::vector<std::int64_t> sorted);
        [[nodiscard]] std::optional<std::size_t> find(std::int64_t index) const noexcept;
        [[nodiscard]] const std::vector<std::int64_t>& sorted() const noexcept { return sorted_; }

    private:
        std::vector<std::int64_t> sorted_;
        std::int64_t first_ = 0;
        std::vector<std::int32_t> table_;  // position + 1 by index - first_, 0 for none
    };

private:
    PublishedVotingIndex() = default;

    std::map<std::int64_t, std::string> names_;
    bool disjoint_ = false;
    std::vector<ArchetypePair> pairs_;
    Positions positions_;
    // Group-major, then window.
    std::array<std::optional<Layer>, 15> layers_;
};

}  // namespace lorvane::engine
