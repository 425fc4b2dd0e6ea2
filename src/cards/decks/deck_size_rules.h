#pragma once

// Which player decks are complete: 30 cards, 20 only with JAIL_430 in the deck
// and 40 only with TIME_005 in the deck. Also the companion cards that come
// with a parent card, the cards a player selects when building a deck, and the
// same size rule over the copy-mask positions of a patch timeline.
//
// Card rows are Value maps with "card_id" (or, when that is empty, "id"),
// "copies" and optionally "collectible", "classes" and "card_class". Size
// failures are ValueErrors whose texts are the short codes of the history
// contract, re-exported below.

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "contract/timeline.h"

namespace lorvane::cards {

inline constexpr std::string_view AZALINA_CARD_ID = "JAIL_430";
inline constexpr std::string_view RAFAAM_CARD_ID = "TIME_005";
using contract::DEFAULT_DECK_SIZE;

// Deck size → the card it requires, ascending by size; the contract's table.
inline constexpr const auto& SPECIAL_DECK_SIZES = contract::SPECIAL_DECK_RULES;
static_assert(SPECIAL_DECK_SIZES.size() == 2 && SPECIAL_DECK_SIZES[0].size == 20 &&
              SPECIAL_DECK_SIZES[0].card_id == AZALINA_CARD_ID && SPECIAL_DECK_SIZES[1].size == 40 &&
              SPECIAL_DECK_SIZES[1].card_id == RAFAAM_CARD_ID);

using contract::INVALID_PLAYER_DECK_SIZE;
using contract::PLAYER_DECK_20_WITHOUT_AZALINA;
using contract::PLAYER_DECK_40_WITHOUT_RAFAAM;

// A row's card id: "card_id", else "id", else empty text (integers in decimal).
[[nodiscard]] std::string card_row_id(const Value& row);

// Companion id → parent id. A row is a companion when its id, cut before some
// lower-case "t", leaves a prefix that is the id of a row of the list; the
// first such "t" from the left decides. A collectible card (its row's or its
// `metadata` record's "collectible" true) is never a companion: the game
// supplies companions with their parent, and some collectible cards have ids
// of that shape (AT_063t of AT_063, GIL_607t of GIL_607).
[[nodiscard]] std::map<std::string, std::string> deck_card_parents(const Value& rows,
                                                                   const Value* metadata = nullptr);

// The rows the player selects, unchanged and in input order: neither
// companions nor rows whose "collectible" is exactly false. `metadata` (card
// id → record) overrides a row's "collectible" with its record's.
[[nodiscard]] Value deck_building_cards(const Value& rows, const Value* metadata = nullptr);

// The legal size of a list with one card id per copy; otherwise a ValueError
// with the code for 20, 40 or any other size.
[[nodiscard]] std::int64_t validate_card_list(std::span<const std::string> card_ids);
// validate_card_list without throwing: the text it fails with, or empty text
// for a legal size.
[[nodiscard]] std::string_view card_list_refusal(std::span<const std::string> card_ids) noexcept;

// The same rule for a list of `size` cards whose distinct ids are `present`,
// without building the list.
[[nodiscard]] std::int64_t validate_deck_size(std::int64_t size, const std::set<std::string, std::less<>>& present);

// The size rules of a timeline whose card list is `card_ids` in position
// order: {"default": 30, "special": [{"size", "card_id", "position"}, ...]},
// ascending by size, only for the special cards present (a repeated id keeps
// its last index).
[[nodiscard]] Value timeline_deck_size_rules(std::span<const std::string> card_ids);

// The size rule over copy-mask positions of one timeline. Immutable.
class DeckSizeRuleResolver {
public:
    // The contract's rule record, so the match checks can read these rules.
    using SpecialRule = contract::DeckSizeRule;

    // Keeps the (size, position) pairs of the timeline's
    // "deck_size_rules"."special" entries that both read as integers; every
    // other entry, and a timeline without rules, is skipped silently.
    explicit DeckSizeRuleResolver(const Value& timeline) : special_(contract::special_deck_rules(timeline)) {}

    [[nodiscard]] const std::vector<SpecialRule>& special() const noexcept { return special_; }

    // Passes 30 copies, or copies equal to a special size whose position is
    // occupied; otherwise fails like validate_card_list.
    void validate_mask(const std::set<std::int64_t>& positions, std::int64_t copies) const;

    [[nodiscard]] static std::map<std::string, std::string> card_parents(const Value& rows,
                                                                         const Value* metadata = nullptr) {
        return deck_card_parents(rows, metadata);
    }
    [[nodiscard]] static Value building_cards(const Value& rows, const Value* metadata = nullptr) {
        return deck_building_cards(rows, metadata);
    }
    [[nodiscard]] static std::int64_t validate_card_list(std::span<const std::string> card_ids) {
        return cards::validate_card_list(card_ids);
    }
    [[nodiscard]] static Value timeline_rules(std::span<const std::string> card_ids) {
        return timeline_deck_size_rules(card_ids);
    }

private:
    std::vector<SpecialRule> special_;
};

}  // namespace lorvane::cards
