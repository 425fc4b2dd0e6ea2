#pragma once

// Extended catalog entries: the exact lists of a statistics publication as
// catalog entries of kind "exact", one per distinct list, decoded into cards
// and a deck code against the applied card universe.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::engine {

inline constexpr std::string_view EXACT_ENTRY_KIND = "exact";

// The entries of a voting payload ("universe_id"; "archetypes" rows: index,
// class key, archetype id, name, population, ...; "decks" rows: deck id,
// archetype index, base64 mask, population), each a map of, in this order,
// "key" ("deck:" and the identity), "deck_identity", "mask" (as published),
// "name" (the archetype name, " · #" and the list's ordinal by population
// within its archetype), "archetype_name", "archetype_key" (class key, ":"
// and archetype id), "cls", "cards" (the card rows of the mask over the
// registry's universe, empty without a usable universe table), "code" (the
// Standard deck code of the cards for the class and heroes, null when there
// are no cards or they do not encode), "kind" ("exact") and "population".
//
// Nothing when the payload carries a "universe_id" whose text differs from
// the registry's "universe_id" (else "card_universe_version"). Malformed
// rows, rows of unknown archetypes, masks that are not strict base64 or do
// not fit the universe, and repeats of an earlier list are left out. The list
// is ordered by class key, case-folded archetype name, population descending
// and key.
[[nodiscard]] std::optional<Value> extended_catalog_entries(const Value& payload, const Value& registry,
                                                            const Value& metadata,
                                                            const std::map<std::string, std::int64_t>& heroes_by_class);

// The entries of the last inputs, kept while the inputs stay equal: a page
// that is handed the same publication again (a refresh that found nothing
// new, the same snapshot shown once more) decodes its lists once.
class ExtendedEntriesMemo {
public:
    [[nodiscard]] std::optional<Value> entries(const Value& payload, const Value& registry, const Value& metadata,
                                               const std::map<std::string, std::int64_t>& heroes_by_class);
    // How many times the entries were decoded rather than kept.
    [[nodiscard]] std::size_t decodes() const noexcept { return decodes_; }

private:
    bool held_ = false;
    Value payload_;
    Value registry_;
    Value metadata_;
    std::map<std::string, std::int64_t> heroes_;
    std::optional<Value> entries_;
    std::size_t decodes_ = 0;
};

}  // namespace lorvane::engine
