#pragma once

// Exact lists by identity, and the published deck catalog: every exact list
// that the statistics publication names beside its archetypes, with one
// identity, one place in a stable order and one label, so that every part of
// the engine names the same list the same way.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "publications/deck_anchors.h"

namespace lorvane::engine {

// The identity of an exact list: the SHA-256 of its mask bytes without
// trailing zero bytes, "" for a mask that does not decode or holds only zeros.
using publications::deck_identity;

// " · #": between an archetype name and a list's ordinal in a label.
inline constexpr std::string_view EXACT_LIST_ORDINAL_SEPARATOR = " \u00b7 #";
// The key of an exact list is this prefix and its identity.
inline constexpr std::string_view EXACT_LIST_KEY_PREFIX = "deck:";

// "<archetype name> · #<ordinal>".
[[nodiscard]] std::string exact_list_label(std::string_view archetype_name, std::int64_t ordinal);
// "deck:<identity>".
[[nodiscard]] std::string exact_list_key(std::string_view identity);

struct PublishedDeck {
    std::string deck_id;    // the published deck id in decimal
    std::string parent_id;  // the archetype index in decimal
    std::string name;       // the archetype name
    std::int64_t population = 0;
    std::string identity;
    std::string label;  // name, " · #" and the ordinal within the name

    friend bool operator==(const PublishedDeck&, const PublishedDeck&) = default;
};

using PublishedDeckCatalog = std::shared_ptr<const std::vector<PublishedDeck>>;

// The exact lists of a voting payload ("decks" rows: deck id, archetype
// index, base64 mask, population; "names": archetype index text → name).
// A row is left out when it is not a sequence of at least four items, its ids
// are not non-negative integers, its archetype index has no name, its mask
// has no identity, or an earlier row took its identity or its deck id. A
// population that is not a non-negative integer counts as 0. The lists are
// ordered by name (code-point order), population descending and key, and
// numbered from 1 within each name.
[[nodiscard]] PublishedDeckCatalog published_deck_catalog(const Value& payload);

}  // namespace lorvane::engine
