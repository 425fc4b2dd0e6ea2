#pragma once

// The archetypes of the development server's published world, each with one
// real 30-card leader list of the build 240397 card universe: first the real
// deck codes of the shared deck strings, then the decks of the recorded
// ranked games (the cards their players showed, completed from the class's
// cards), then, for classes with fewer than ARCHETYPES_PER_CLASS, lists made
// from the class's newest cards. Grouped by class in class-key order; the
// archetype at row i of the statistics has the id 100 + i.

#include <cstdint>
#include <string>
#include <vector>

#include "devserver/world/recorded_decks.h"

namespace lorvane::devserver {

inline constexpr std::int64_t FIRST_ARCHETYPE_ID = 100;
inline constexpr std::size_t ARCHETYPES_PER_CLASS = 4;
inline constexpr std::size_t DECK_COPIES = 30;

struct DevArchetype {
    std::int64_t index = 0;          // row of the statistics' archetypes
    std::int64_t id = 0;             // FIRST_ARCHETYPE_ID + index
    std::string class_name;          // class key
    std::string name;                // "Aggro Death Knight"
    std::vector<std::string> cards;  // one card id per copy, DECK_COPIES of them
    std::string mask;                // the local copy mask of the cards
    std::string source;              // "deck code", "recorded game" or "class cards"
};

// The universe's playable cards (no hero cards) by position.
class DevCardPool {
public:
    DevCardPool();

    [[nodiscard]] std::int64_t mask_bits() const noexcept { return mask_bits_; }
    // The local copy mask of a card list; ids outside the universe are left out.
    [[nodiscard]] std::string mask_of(const std::vector<std::string>& cards) const;
    [[nodiscard]] bool known(const std::string& card_id) const;
    [[nodiscard]] bool legendary(const std::string& card_id) const;
    // The class's playable cards (no card banned in Standard), newest first.
    [[nodiscard]] const std::vector<std::string>& class_cards(const std::string& class_name) const;
    // The cards of the list completed to DECK_COPIES with the class's newest
    // cards it lacks (two copies each, one of a Legendary), skipping `skip`
    // of them first; copies beyond the deck rules (a third copy, a second
    // Legendary copy, cards outside the universe) are dropped first.
    [[nodiscard]] std::vector<std::string> completed(const std::vector<std::string>& cards,
                                                     const std::string& class_name, std::size_t skip = 0) const;

private:
    std::int64_t mask_bits_ = 0;
};

[[nodiscard]] std::vector<DevArchetype> dev_archetypes(const DevCardPool& pool,
                                                       const std::vector<RecordedDeck>& recorded);

// The archetype's list with its last `swaps` distinct cards (both copies)
// replaced by class cards the list lacks: a close variation of the leader.
[[nodiscard]] std::vector<std::string> dev_variant(const DevCardPool& pool, const DevArchetype& archetype,
                                                   std::size_t swaps);

}  // namespace lorvane::devserver
