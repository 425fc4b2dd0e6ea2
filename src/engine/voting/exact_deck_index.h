#pragma once

// The two detached indexes behind exact-list votes: the published counts of
// every exact list (ExactDeckStatsIndex, a view of the voting payload) and the
// local games played with each exact list (ExactDeckEvidenceIndex). Both are
// immutable once built; the stats index reads its exact rows on first use.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "engine/estimation/evidence_health.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/estimation/matchup_sample.h"
#include "publications/voting_payload.h"

namespace lorvane::engine {

// A published exact list: its deck id and the archetype index it belongs to.
struct PublishedExactDeck {
    std::int64_t deck_id = 0;
    std::int64_t parent = 0;

    friend bool operator==(const PublishedExactDeck&, const PublishedExactDeck&) = default;
};

class ExactDeckStatsIndex {
public:
    // (rank key, window key) of one block of the payload.
    using LayerName = std::pair<std::string, std::string>;
    // (deck id, opponent archetype index) to the list's own wins and losses.
    using ExactLayer = std::map<std::pair<std::int64_t, std::int64_t>, publications::WinLoss>;
    // Orders layer names and finds them by any pair of texts.
    struct LayerNameLess {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            const std::string_view a1(a.first), b1(b.first);
            if (a1 != b1) return a1 < b1;
            return std::string_view(a.second) < std::string_view(b.second);
        }
    };
    using ExactLayers = std::map<LayerName, ExactLayer, LayerNameLess>;

    // The snapshot's "voting" payload (an empty map when it has none) and its
    // universe: the payload's "universe_id", else the snapshot's
    // "card_universe_version" (null when neither is there).
    explicit ExactDeckStatsIndex(const Value& deck_snapshot);

    [[nodiscard]] const Value& payload() const noexcept { return payload_; }
    [[nodiscard]] const Value& universe() const noexcept { return universe_; }
    [[nodiscard]] bool disjoint_ranks() const noexcept { return disjoint_; }
    // The rank keys of each voting group in RANKS order.
    [[nodiscard]] const std::vector<std::vector<std::string_view>>& group_keys() const noexcept {
        return group_keys_;
    }
    // Archetype index to archetype key.
    [[nodiscard]] const std::map<std::int64_t, std::string>& names() const noexcept { return names_; }
    // Archetype key to index (the later index when two share a key).
    [[nodiscard]] const std::map<std::string, std::int64_t, std::less<>>& ids() const noexcept { return ids_; }
    // Exact identity to its published deck.
    [[nodiscard]] const std::map<std::string, PublishedExactDeck, std::less<>>& decks() const noexcept {
        return decks_;
    }
    // The "d" rows of every block that has them: rows of fewer than four items
    // or whose first four are not all integers of at least 0 are skipped; a
    // later row of a cell replaces the earlier one. Read once, on first call.
    [[nodiscard]] const ExactLayers& exact_layers() const;

private:
    Value payload_;
    Value universe_;
    bool disjoint_ = false;
    std::vector<std::vector<std::string_view>> group_keys_;
    std::map<std::int64_t, std::string> names_;
    std::map<std::string, std::int64_t, std::less<>> ids_;
    std::map<std::string, PublishedExactDeck, std::less<>> decks_;
    mutable std::once_flag layers_once_;
    mutable ExactLayers exact_layers_;
};

// Which local sources an enabled map switches on: "personal_influence" and
// "fealt_influence", each on when absent.
struct ExactEvidenceSources {
    bool personal = true;
    bool fealt = true;
};

class ExactDeckEvidenceIndex {
public:
    using PersonalMap = std::map<std::string, std::map<MatchupPair, LocalEvidence>, std::less<>>;
    using SharedMap = std::map<std::string, std::map<MatchupPair, MatchupSample>, std::less<>>;

    // The accepted records grouped by the identity of their "own_mask" read as
    // hexadecimal; records without an identity are left out, and so are those
    // whose "card_universe_version" differs in text from a non-null universe.
    // Personal groups become local_evidence for the target and today; fealt
    // groups are summed per pair (a record that would overflow its pair's sum
    // is left out). A source switched off by the enabled map stays empty.
    ExactDeckEvidenceIndex(std::span<const Value> personal_records, std::span<const Value> fealt_records,
                           std::string_view target, std::chrono::sys_days today, const Value& enabled,
                           const Value& universe);
    // The same index with its fealt half made already: fealt_lists of the
    // fealt records and the universe (null counts as empty). It is used only
    // when the enabled map switches the fealt source on.
    [[nodiscard]] static ExactDeckEvidenceIndex with_fealt_lists(std::span<const Value> personal_records,
                                                                 std::shared_ptr<const SharedMap> fealt_lists,
                                                                 std::string_view target, std::chrono::sys_days today,
                                                                 const Value& enabled, const Value& universe);

    // The fealt half of an index: the records of the universe summed per
    // identity and pair, whatever the enabled map says.
    [[nodiscard]] static SharedMap fealt_lists(std::span<const Value> fealt_records, const Value& universe);

    [[nodiscard]] const PersonalMap& personal() const noexcept { return personal_; }
    [[nodiscard]] const SharedMap& shared() const noexcept { return *shared_; }

private:
    ExactDeckEvidenceIndex() = default;
    void add_personal(std::span<const Value> personal_records, std::string_view target, std::chrono::sys_days today,
                      const Value& universe);

    PersonalMap personal_;
    std::shared_ptr<const SharedMap> shared_;
};

// Whether the enabled map switches the source on: absent is on, else the
// value's truth (false, 0, null and empty values are off).
[[nodiscard]] bool source_enabled(const Value& enabled, std::string_view key);

}  // namespace lorvane::engine
