#pragma once

// The immutable picture of one running game that the overlay paints: every
// card entity with its zone, owner and public state, the turn and its clock,
// fatigue, mana, counters, the local player's open choice, effects and
// secret exclusions. Built on the capture thread by OverlayTracker and handed
// whole to the GUI thread as a shared constant value.
//
// No opponent card is guessed: a card of the other player whose identity is
// not public carries an empty card id and no cost, stats, flags or halves.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/live/special_cards.h"

namespace lorvane::capture {

// The card id of an own deck card whose identity the log has not shown.
inline constexpr std::string_view UNKNOWN_CARD_ID = "__unknown_tracked_card__";

// True for the card types of real cards: MINION, SPELL, WEAPON, LOCATION,
// HERO and their numbers 4, 5, 7, 39 and 3.
[[nodiscard]] bool is_playable_card_type(std::string_view type) noexcept;

struct TrackedCard {
    std::int64_t entity_id = 0;
    std::int64_t player = 0;  // current controller, 0 when not known
    std::string card_id;      // empty when not yet seen or hidden
    std::string zone;         // empty before any
    std::int64_t position = 0;
    std::int64_t entered_turn = 0;  // turn it last entered the hand, or was first mentioned
    bool original = false;          // a starting-deck card
    bool returned = false;          // it last entered the hand from PLAY, GRAVEYARD or SECRET
    bool public_ = false;           // its current identity has been shown in public
    bool mulliganed = false;
    std::int64_t original_owner = 0;
    std::string original_card_id;
    std::string card_type;  // raw CARDTYPE value
    std::int64_t original_dbf = 0;
    std::optional<bool> secret;
    bool died = false;
    bool burned = false;
    std::optional<std::int64_t> cost;
    std::optional<std::int64_t> attack;
    std::string card_class;
    std::int64_t attacks_this_turn = 0;
    std::vector<std::string> state_flags;  // sorted
    std::optional<std::int64_t> health;
    std::int64_t damage = 0;
    std::int64_t board_order = 0;  // serial number of its last entry into PLAY
    std::pair<std::int64_t, std::int64_t> assembled_halves{0, 0};
    friend bool operator==(const TrackedCard&, const TrackedCard&) = default;
};

struct ObservedCard {
    std::int64_t entity_id = 0;
    std::int64_t player = 0;
    std::string card_id;
    friend bool operator==(const ObservedCard&, const ObservedCard&) = default;
};

struct PlayerCard {
    std::int64_t player = 0;
    std::string card_id;
    friend bool operator==(const PlayerCard&, const PlayerCard&) = default;
};

// The local player's open choice: the source card and the options by index.
struct ChoicePool {
    std::string source_card_id;
    std::vector<std::string> option_card_ids;
    friend bool operator==(const ChoicePool&, const ChoicePool&) = default;
};

struct PlayerValue {
    std::int64_t player = 0;
    std::int64_t value = 0;
    friend bool operator==(const PlayerValue&, const PlayerValue&) = default;
};

struct PlayerSeconds {
    std::int64_t player = 0;
    double seconds = 0;
    friend bool operator==(const PlayerSeconds&, const PlayerSeconds&) = default;
};

struct CounterTag {
    std::int64_t player = 0;
    std::string tag;
    std::int64_t value = 0;
    friend bool operator==(const CounterTag&, const CounterTag&) = default;
};

// Secret entity id with the sorted names of the secrets it cannot be.
using SecretExclusions = std::vector<std::pair<std::int64_t, std::vector<std::string>>>;

struct OverlaySnapshot {
    std::string key;  // the game key
    std::string deck;
    std::string deck_code;
    std::string format;     // "FT_STANDARD", ...
    std::string game_type;  // "GT_RANKED", ...
    std::int64_t local_player = 0;  // 0 until known
    std::string opponent;
    std::int64_t turn = 0;
    std::int64_t active_player = 0;  // 0 between turns
    double turn_started = 0;         // epoch seconds, 0 if none
    double started = 0;              // epoch seconds, 0 if missing or unreadable
    std::vector<TrackedCard> cards;  // in first-mention order, blanked
    bool completed = false;
    std::string result;  // "WON", "LOST" or "TIED" once completed
    std::vector<PlayerValue> fatigue;        // sorted by player
    std::vector<PlayerSeconds> turn_totals;  // sorted by player
    std::vector<ObservedCard> observed;      // last public identity, in order of first sighting
    std::string opponent_hero_id;
    std::vector<std::string> opponent_evidence;
    std::string local_hero_id;
    std::vector<PlayerCard> played_cards;
    std::vector<PlayerCard> dead_minions;
    std::optional<ChoicePool> choice_pools;
    std::vector<PlayerValue> available_mana;
    std::vector<TrackedEffect> effects;
    std::vector<CounterTag> counter_tags;  // sorted by player, then tag
    SecretExclusions secret_exclusions;    // sorted by entity id

    friend bool operator==(const OverlaySnapshot&, const OverlaySnapshot&) = default;

    // The projection of no game: every field at its default. One shared value.
    [[nodiscard]] static const std::shared_ptr<const OverlaySnapshot>& empty();

    // A Standard or Wild game of ranked, casual or friendly play.
    [[nodiscard]] bool supported() const noexcept;
};

}  // namespace lorvane::capture
