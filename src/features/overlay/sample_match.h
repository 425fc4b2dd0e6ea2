#pragma once

// The made-up match that the overlay settings preview shows: a warlock deck
// (the representative "Zoo Warlock" deck when there is one, else cards
// picked by name from the card data), five revealed priest cards, a hidden
// opponent hand, deck and secret, and a fixed opponent read.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "cards/decks/representative_decks.h"
#include "features/overlay/opponent_estimate.h"

namespace lorvane::overlay {

inline constexpr std::string_view SAMPLE_KEY = "preview";
inline constexpr std::string_view SAMPLE_DECK_NAME = "Zoo Warlock";
inline constexpr std::string_view SAMPLE_FORMAT = "FT_STANDARD";
inline constexpr std::string_view SAMPLE_GAME_TYPE = "GT_RANKED";
inline constexpr std::string_view SAMPLE_OPPONENT_NAME = "Opponent";
inline constexpr std::string_view SAMPLE_OPPONENT_HERO = "HERO_09";
inline constexpr std::int64_t SAMPLE_TURN = 8;
inline constexpr double SAMPLE_TURN_AGE = 24.0;
inline constexpr double SAMPLE_MATCH_AGE = 230.0;
inline constexpr std::size_t SAMPLE_DECK_CARDS = 15;
inline constexpr std::size_t SAMPLE_PRIEST_CARDS = 10;
inline constexpr std::size_t SAMPLE_REVEALED = 5;
inline constexpr int SAMPLE_HAND_CARDS = 6;
inline constexpr int SAMPLE_OPPONENT_DECK_CARDS = 18;

inline constexpr std::string_view SAMPLE_READ_CLASS = "PRIEST";
inline constexpr std::string_view SAMPLE_READ_NAME = "Azalina Priest";
inline constexpr std::string_view SAMPLE_READ_MESSAGE = "Sample match \u00b7 based on 5 revealed original cards";

// The sample deck's preferred cards; the ritual is listed with both
// apostrophes so that either spelling of the card data finds it.
inline constexpr std::array<std::string_view, 17> SAMPLE_DECK_NAMES{
    "Cursed Catacombs",     "Shred of Time",       "Entropic Continuity",  "Floating Lessons",
    "Platysaur",            "Ritual of C\u2019Thun", "Ritual of C'Thun",     "Twilight Egg",
    "Unstable Prototype",   "Cult Neophyte",       "Ritual of Summoning",  "Shadowstorm Disciple",
    "Twilight Timehopper",  "Godfather Kazakus",   "Blasphemy",            "Zakaj the Corruptor",
    "Ruinous Velocidrake"};

inline constexpr std::array<std::string_view, 10> SAMPLE_OPPONENT_NAMES{
    "Dirty Rat",     "Shadow Word: Ruin", "Kaldorei Priestess",  "Moonwell",         "Azalina Soulsever",
    "Soothsayer",    "Unshackle Soul",    "Lunarwing Messenger", "Intertwined Fate", "Medivh the Hallowed"};

// The sample deck's cards: the preferred names found in the metadata, then
// every collectible named card in the metadata's order; the first 15.
[[nodiscard]] std::vector<std::string> sample_deck_cards(const Value& metadata);
// The preferred opponent names found in the metadata, then every card id in
// its order; the first 10.
[[nodiscard]] std::vector<std::string> sample_priest_cards(const Value& metadata);
[[nodiscard]] OpponentRead sample_opponent(const Value& metadata);

// The sample snapshot at the wall-clock moment; the own deck follows the
// reference deck's rows when it has any.
[[nodiscard]] std::shared_ptr<const capture::OverlaySnapshot> sample_match(const Value& metadata,
                                                                           const cards::Representative* reference,
                                                                           double wall_now);

}  // namespace lorvane::overlay
