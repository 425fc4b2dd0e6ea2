#pragma once

// Card appraisal: every card graded by its presence in the deck lists the
// active classifier publishes (Tier I "Essential", Tier II "Useful", Tier III
// "Low priority"), and the base disenchant value of a card's owned copies.
// Everything here is pure; the usage index is built once per card universe
// and metadata and shared.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::cards {

struct UsageGrade {
    std::string_view key;
    std::string_view label;
    std::string_view numeral;
    std::string_view colour;
};

// The usage grades, in table order.
inline constexpr std::array<UsageGrade, 3> GRADES{{
    {"essential", "Essential", "I", "#d7b76a"},
    {"useful", "Useful", "II", "#76b9ce"},
    {"low", "Low priority", "III", "#b58aa2"},
}};

struct DisenchantValue {
    std::string_view rarity;
    std::int64_t normal;
    std::int64_t golden;
};

// Base disenchant value per copy by rarity (upper case); any other rarity has none.
inline constexpr std::array<DisenchantValue, 4> DISENCHANT{{
    {"COMMON", 5, 50},
    {"RARE", 20, 100},
    {"EPIC", 100, 400},
    {"LEGENDARY", 400, 1600},
}};

// The disenchant values of a rarity compared in upper case, nothing outside the table.
[[nodiscard]] std::optional<DisenchantValue> disenchant_value(std::string_view rarity);

// Kinds of the indexed deck lists.
inline constexpr std::string_view LIST_PUBLISHED = "published";
inline constexpr std::string_view LIST_PROVISIONAL = "provisional";
// The name of a list whose row has neither a name nor an archetype id.
inline constexpr std::string_view UNNAMED_LIST = "Published deck";

inline constexpr std::string_view REASON_NO_LISTS = "No matching published deck lists available yet.";
inline constexpr std::string_view REASON_NOT_FOUND =
    "Not found in the currently available deck lists. This is a usage estimate, not a guarantee that the card is "
    "dispensable.";

// The inverted index of the published deck lists.
struct PublishedCardUsageIndex {
    using Positions = std::vector<std::size_t>;  // ascending list positions

    // Each a frozen map: "kind" (LIST_PUBLISHED or LIST_PROVISIONAL), "ids"
    // (set of card ids), "names" (set of case-folded card names),
    // "card_class" (class key without underscores, upper case, possibly
    // empty) and "name" (the list's display name).
    std::vector<Value> lists;
    std::map<std::string, Positions, std::less<>> by_id;
    std::map<std::string, Positions, std::less<>> by_name;
    // Lists without a class are under the empty key.
    std::map<std::string, Positions, std::less<>> by_class;
};

using UsageIndexPtr = std::shared_ptr<const PublishedCardUsageIndex>;

// The lists of the registry's "classifier_display": its "leaders" (published)
// and then its "provisional_seeds" (provisional). A row without a "deck_mask",
// with a (class name, mask) pair already taken, whose mask does not decode
// over the registry's universe (either mask form) or that yields no cards is
// skipped. `metadata` maps card id → card.
[[nodiscard]] UsageIndexPtr build_usage_index(const Value& registry, const Value& metadata);

// The grade map of a card: "grade" ("essential", "useful", "low" or null),
// "reason", "decks" (names of the lists that hold the card by id or by
// case-folded name, in list order), "published" and "provisional" (how many
// of them of each kind). A card whose classes include "NEUTRAL" counts every
// list; any other the lists of its classes and those without a class.
[[nodiscard]] Value card_usage_grade(const Value& card, const PublishedCardUsageIndex& index);

// Card id → grade map for every card row (a list of rows, or a map whose
// values are rows) with a non-empty "id", in first-appearance order, over one
// index.
[[nodiscard]] Value analyze_cards(const Value& cards, const Value& registry, const Value& metadata);

// The disenchant estimate of a card's copies: "dust" (total), "copies"
// (copies that carry value), "unknown" (copies of unknown eligibility) and
// "by_quality" (quality → per-copy value, 0 without value), over `counts`
// (quality → count) in its order. Signature and diamond copies, and every copy
// of a locked card (not disenchantable, not collectible, an uncraftable set or
// rarity "FREE"), are worth 0. A total beyond the integer range is a
// ValueError "Invalid copy count".
[[nodiscard]] Value dust_estimate(const Value& card, const Value& counts);

}  // namespace lorvane::cards
