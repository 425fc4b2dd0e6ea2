#pragma once

// The cards that belong with a hovered card: its starting sideboard, the
// eligible results of its Discover effect, its documented related cards and
// the choices the game offers right now, as one record with a note and a
// completeness flag.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "features/overlay/discover_pools.h"

namespace lorvane::overlay {

inline constexpr std::string_view TITLE_SIDEBOARD = "Starting sideboard";
inline constexpr std::string_view TITLE_IN_DECK = "In your deck";
inline constexpr std::string_view TITLE_DISCOVER = "Discover pool";
inline constexpr std::string_view TITLE_RELATED = "Related cards";
inline constexpr std::string_view TITLE_ASSEMBLE = "Assemble choices";
inline constexpr std::string_view TITLE_DREDGE = "Dredge choices";
inline constexpr std::string_view TITLE_CURRENT = "Current choices";
inline constexpr std::string_view NOTE_SIDEBOARD =
    "Starting sideboard from your deck code. Previously chosen cards may no longer be available; current revealed "
    "offers are marked separately.";
inline constexpr std::string_view NOTE_WITH_LINKS = " · Includes documented related forms/effects alongside the eligible choices";
inline constexpr std::string_view NOTE_MISSING_LINKS = " related definitions unavailable";
inline constexpr std::string_view NOTE_ODDS = " · Estimated offers assume 3 distinct, equally likely choices";
inline constexpr std::string_view NOTE_RELATED = "Documented relationships · not the current offers";
inline constexpr std::string_view NOTE_ASSEMBLE =
    "Assemble combines a body with a separate ability choice. The legal choices are shown when revealed by the game; "
    "no complete combined pool is claimed.";
inline constexpr std::string_view NOTE_DISCOVER_RULE = "This card needs a dedicated pool rule. No complete pool is claimed.";
inline constexpr std::string_view NOTE_DREDGE = "The bottom three cards are shown when the effect reveals its choices.";
inline constexpr std::string_view NOTE_CURRENT = "Actual revealed choices for this effect";
inline constexpr std::string_view NOTE_OFFERS_INCLUDED = " · Current revealed offers are included";

struct RelatedPool {
    std::string title;
    std::vector<std::pair<std::string, std::int64_t>> cards;
    std::string note;
    bool complete = true;
    std::vector<std::pair<std::string, double>> offer_probabilities;
    std::vector<std::string> choice_cards;
    friend bool operator==(const RelatedPool&, const RelatedPool&) = default;
};

struct DocumentedLinks {
    std::vector<std::string> links;
    std::int64_t missing = 0;
};

class CardRelations {
public:
    explicit CardRelations(Value metadata, std::optional<Value> policy = {},
                           std::function<std::string()> today = {});

    [[nodiscard]] RelatedPool pool(std::string_view card_id, const capture::OverlaySnapshot* snapshot = nullptr,
                                   bool own = true) const;
    // The pool before the current offers are merged in.
    [[nodiscard]] RelatedPool base_pool(std::string_view card_id, const capture::OverlaySnapshot* snapshot,
                                        bool own) const;
    [[nodiscard]] DocumentedLinks documented_links(std::string_view card_id) const;
    // Card ids sorted by cost (missing costs last), case-folded name, id.
    void mana_order(std::vector<std::pair<std::string, std::int64_t>>& cards) const;

    [[nodiscard]] const Value& metadata() const noexcept { return metadata_; }
    [[nodiscard]] const DiscoverPools& discover() const noexcept { return discover_; }

private:
    Value metadata_;
    std::unordered_map<std::string, std::string> dbf_;
    DiscoverPools discover_;
};

// The gate for a hover the game client reports (payload with card_id,
// entity_id and player_id): the card id and whether it is the local
// player's, or nothing when the card is not public.
[[nodiscard]] std::optional<std::pair<std::string, bool>> visible_game_hover(const Value& payload,
                                                                             const capture::OverlaySnapshot& snapshot);

}  // namespace lorvane::overlay
