#pragma once

// The published representative deck behind an archetype name. The server's
// classifier owns each archetype's representative mask; the client only turns
// it back into card rows, a deck code and the list's anchor. A named archetype
// is represented by its classifier leader, a detected but not yet named one by
// its provisional seed.
//
// Fields of the card universe registry read here:
// - "archetype_names": archetype id (decimal text) → display name;
// - "archetype_names_by_class": class key → such a map;
// - "classifier_display": "leaders" [{archetype_id, class_name, deck_mask}]
//   and "provisional_seeds" [{name, class_name or class, seed_id, cold_id,
//   deck_mask}], masks in the server's 0/1 text;
// - "deck_anchors": anchor key → anchor record;
// - "universe", for the card rows of a mask.
//
// Nothing here fails on a registry: ambiguous or unknown names, undecodable
// masks and unreadable ids give no candidate or no representative.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::cards {

inline constexpr std::string_view REAL_CANDIDATE = "real";
inline constexpr std::string_view PROVISIONAL_CANDIDATE = "provisional";

struct DeckCandidate {
    // REAL_CANDIDATE for a leader, PROVISIONAL_CANDIDATE for a seed.
    std::string kind;
    // The archetype id (an integer) of a leader, the trimmed seed id text of a
    // seed.
    Value id;
    std::string class_name;
    std::string name;
    // The server 0/1 text of the deck.
    std::string mask;
    friend bool operator==(const DeckCandidate&, const DeckCandidate&) = default;
};

struct Representative {
    std::string kind;
    Value id;
    std::string class_name;
    std::string name;
    std::string mask;
    // The card rows of the mask (cards_from_mask).
    Value cards;
    // The registry's anchor record of the list; null when it has none.
    Value anchor;
    // Nothing when the list cannot be encoded.
    std::optional<std::string> deck_code;
    // The rows' copies added up.
    std::int64_t card_count = 0;
    friend bool operator==(const Representative&, const Representative&) = default;
};

// Null means "no representative".
using RepresentativePtr = std::shared_ptr<const Representative>;

// The leader of the one archetype the name denotes. The trimmed name
// "archetype #<digits>" (ASCII letters of any case, optional white space
// around "#") names the id explicitly: looked up in every class map of
// "archetype_names_by_class" in order, else in "archetype_names" without a
// class. Any other name, and digits beyond the integer range, is compared by
// name key with the class maps' names, and only when none matches with those
// of "archetype_names". Unless exactly one (class, id, name) matches, or when
// no leader of that id fits the class (an empty class on either side fits),
// the answer is nothing. A leader's missing "archetype_id" counts as -1; one
// that cannot be read never matches.
[[nodiscard]] std::optional<DeckCandidate> real_candidate(std::string_view name, const Value& registry);

// The provisional seed of that name key. Seeds of one name that do not share
// one non-empty class give nothing; otherwise seeds with a mask come first,
// then the lower identity ("cold_id", else the part of "seed_id" after its
// last ":", as an integer; unreadable ones last), then the "seed_id" text.
[[nodiscard]] std::optional<DeckCandidate> seed_candidate(std::string_view name, const Value& registry);

// The candidate's card rows over the registry and `metadata` (card id →
// card record), its anchor and its Standard deck code with the hero of
// `heroes_by_class` (class key → hero dbf id; entries that do not read as
// integers are dropped). Null without a candidate, with an empty mask, or
// when the mask gives no rows (a mask that does not decode gives none).
[[nodiscard]] RepresentativePtr build_representative(const std::optional<DeckCandidate>& candidate,
                                                     const Value& registry, const Value& metadata,
                                                     const Value& heroes_by_class);

}  // namespace lorvane::cards
