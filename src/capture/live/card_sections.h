#pragma once

// The local player's card sections of the overlay (in deck, in hand, stored
// by effects, board and graveyard) and the sections of a list of effects.
// Pure functions of a snapshot and the card metadata map.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "capture/live/special_cards.h"

namespace lorvane::capture {

// Section keys and titles.
inline constexpr std::string_view DECK_SECTION = "deck";
inline constexpr std::string_view DECK_SECTION_TITLE = "In deck";
inline constexpr std::string_view HAND_SECTION = "hand";
inline constexpr std::string_view HAND_SECTION_TITLE = "In hand";
inline constexpr std::string_view OTHER_SECTION = "other";
inline constexpr std::string_view OTHER_SECTION_TITLE = "Board & graveyard";
inline constexpr std::string_view EFFECTS_SECTION = "effects";
inline constexpr std::string_view EFFECTS_SECTION_TITLE = "Active effects";
inline constexpr std::string_view ATLAS_SECTION = "atlas";
inline constexpr std::string_view ATLAS_CANDIDATES_TITLE = "Atlas \u00b7 candidates";
inline constexpr std::string_view ATLAS_RANDOM_RETURN_TITLE = "Atlas \u00b7 random return";

// Row statuses.
inline constexpr std::string_view UNREVEALED_STATUS = "Identity not revealed in the game log";
inline constexpr std::string_view BURNED_STATUS = "Burned";
inline constexpr std::string_view DEAD_MINION_STATUS = "Dead minion";
inline constexpr std::string_view QUEST_STATUS = "Quest / objective";
inline constexpr std::string_view ON_BOARD_STATUS = "On board";
inline constexpr std::string_view PLAYED_STATUS = "Played / discarded";
inline constexpr std::string_view REMOVED_STATUS = "Removed";
inline constexpr std::string_view SECRET_STATUS = "Secret";
inline constexpr std::string_view ATLAS_RETURN_STATUS = "Atlas \u00b7 Random return";
inline constexpr std::string_view ATLAS_POSSIBLE_SUFFIX = " \u00b7 possible remaining card";
inline constexpr std::string_view ATLAS_SPACE_SUFFIX = " \u00b7 returns when you have space";

// The cost of a row without a numeric cost, for ordering.
inline constexpr std::int64_t UNKNOWN_ROW_COST = 99;

struct SectionRow {
    std::string card_id;  // UNKNOWN_CARD_ID when the identity is not known
    std::int64_t count = 0;
    std::string status;
    friend bool operator==(const SectionRow&, const SectionRow&) = default;
};

struct CardSection {
    std::string key;
    std::string title;
    std::vector<SectionRow> rows;
    friend bool operator==(const CardSection&, const CardSection&) = default;
};

// "deck", "hand", the sections of the local player's effects, then "other".
// Deck, hand and other rows are ordered by cost (the number after "Cost: "
// in the status, else the metadata cost, else 99), then by metadata name
// (the card id when it has none), bytewise.
[[nodiscard]] std::vector<CardSection> own_card_sections(const OverlaySnapshot& snapshot, const Value& metadata);

// One prefix + "atlas" section per effect without a description, in order,
// then one prefix + "effects" section with a row per described effect when
// there is one.
[[nodiscard]] std::vector<CardSection> effect_card_sections(const std::vector<TrackedEffect>& effects,
                                                            const Value& metadata, std::string_view prefix = "");

}  // namespace lorvane::capture
