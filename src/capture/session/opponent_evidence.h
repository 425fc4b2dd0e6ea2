#pragma once

// A player's starting-deck evidence: each starting-deck entity counted once
// (so the counts are the true copy counts as far as they became visible), the
// card names seen, and the first hero and starting hero power. Fed the
// observations of EntityOriginTracker in log order, one collector per game.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "capture/session/entity_origins.h"

namespace lorvane::capture {

struct OpponentEvidenceSnapshot {
    std::vector<std::string> names;  // sorted in code point order
    std::vector<std::string> card_ids;  // one per starting-deck entity, first-seen order
    std::vector<std::pair<std::string, std::int64_t>> counts;  // entities per card id, first-seen order
    std::string hero_id;
    std::int64_t revision = 0;  // the player's revision
    std::string hero_power_id;
    friend bool operator==(const OpponentEvidenceSnapshot&, const OpponentEvidenceSnapshot&) = default;
};

class OpponentEvidenceCollector {
public:
    void observe(std::span<const Observation> observations);

    // The players with at least one card name, in the order first seen.
    [[nodiscard]] std::vector<std::int64_t> named_players() const;

    // The player's evidence; an empty snapshot for an absent or unseen player.
    // The same pointer comes back until that player's evidence changes.
    [[nodiscard]] std::shared_ptr<const OpponentEvidenceSnapshot> snapshot(std::optional<std::int64_t> player);

    // The same evidence built afresh, for readers that hold the collector
    // const; nothing is cached.
    [[nodiscard]] OpponentEvidenceSnapshot current_snapshot(std::optional<std::int64_t> player) const;

    // The player's first hero card id; empty for an absent or unseen player.
    [[nodiscard]] std::string hero_id(std::int64_t player) const;

    // The card ids of the player's starting-deck entities whose recorded card
    // id is among those publicly shown for the same entity, first-seen order.
    [[nodiscard]] std::vector<std::string> public_original_cards(
        std::int64_t player, const std::unordered_map<std::int64_t, std::set<std::string>>& public_ids) const;

    // Rises by 1 with every observation that changed something.
    [[nodiscard]] std::int64_t revision() const noexcept { return revision_; }

private:
    struct PlayerEvidence {
        std::vector<std::int64_t> entities;  // first-seen order
        std::vector<std::string> card_ids;   // the card id of each of `entities`
        std::vector<std::pair<std::string, std::int64_t>> counts;
        std::unordered_map<std::string, std::size_t> count_at;  // card id to its place in `counts`
        std::set<std::string> names;
        std::string hero_id;
        std::string hero_power_id;
        std::int64_t revision = 0;
        std::shared_ptr<const OpponentEvidenceSnapshot> cached;
    };

    PlayerEvidence& player(std::int64_t id);
    [[nodiscard]] static OpponentEvidenceSnapshot make_snapshot(const PlayerEvidence& evidence);
    [[nodiscard]] bool apply(const Observation& observation);
    [[nodiscard]] bool add_card(const OriginalCardObserved& card);

    std::unordered_map<std::int64_t, PlayerEvidence> players_;
    std::vector<std::int64_t> order_;  // players in the order first seen
    std::unordered_set<std::int64_t> entities_;  // every entity counted, fixed at its first observation
    std::int64_t revision_ = 0;
};

}  // namespace lorvane::capture
