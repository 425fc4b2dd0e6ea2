#pragma once

// Catalog editions: an immutable, content-addressed picture of the archetype
// catalog that the applied card universe's classifier publishes, one entry
// per published archetype with its representative deck, plus the
// provisional archetypes the classifier is still forming.
//
// An edition is a frozen map, the same shape in memory and in the persisted
// list, with the members, in this order:
// - "identity": 64 lower-case hex digits, the SHA-256 of the canonical text
//   (canonical_edition_text);
// - "version": the registry's "direct_classifier_version", else its
//   "archetype_catalog_revision", else "local" (false, 0, empty text and null
//   count as missing), text or number as given;
// - "universe": the registry's "universe_id", else its "card_universe_version";
// - "entries": the catalog entries, sorted by class key, case-folded name and
//   key (code-point order);
// - "extended_entries" and "stats_version" once exact lists were attached
//   (CatalogEditionStore::set_extended).
//
// An entry holds, in this order: "key" (class key as spelled in the registry,
// ":" and the archetype id; for a provisional archetype the class key,
// ":seed:" and the seed id), "name", "cls" (the class key), "anchor_key" (of
// the representative mask, "" without one), "cards" (card rows), "code" (the
// Standard deck code, null when the list does not encode), "kind" ("active"
// or "provisional") and, on active entries only, "name_status" ("automatic"
// or "named").

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::cards {
class DeckResolver;
}

namespace lorvane::engine {

inline constexpr std::string_view ACTIVE_ENTRY_KIND = "active";
inline constexpr std::string_view PROVISIONAL_ENTRY_KIND = "provisional";
inline constexpr std::string_view NAME_AUTOMATIC = "automatic";
inline constexpr std::string_view NAME_NAMED = "named";
// The version of a registry that names no classifier and no catalog revision.
inline constexpr std::string_view LOCAL_EDITION_VERSION = "local";

// What an edition needs besides the registry: the card metadata the masks are
// described with (card id → card record), the hero dbf id of each class key
// for deck codes, and the representative deck of an archetype name for an
// archetype without a mask: a map with "cards", "deck_code" and "class_name",
// or null for none.
struct EditionDecks {
    Value metadata;
    std::map<std::string, std::int64_t> heroes_by_class;
    std::function<Value(std::string_view name)> resolve;
};

// The resolver's metadata and heroes, and its representatives. The answer
// refers to `resolver`, which must outlive it and is used on one thread.
[[nodiscard]] EditionDecks edition_decks(cards::DeckResolver& resolver);

// The edition of a card universe registry. Never fails on a well-formed
// registry: a mask that does not decode gives a representative without cards
// and code, a list that does not encode one without code; with
// "classifier_display" in the registry an archetype without a leader or
// without cards is left out.
[[nodiscard]] Value edition_from_registry(const Value& registry, const EditionDecks& decks);

// The edition of the registry last asked for with a resolver, built again
// only when what it is made of changed: the registry's content, the
// resolver's registry, or the resolver's card metadata or heroes. Used on the
// resolver's thread only.
class ResolverEditionCache {
public:
    // edition_from_registry(registry, edition_decks(resolver)), or the one
    // built last time from equal inputs.
    [[nodiscard]] Value edition(const Value& registry, cards::DeckResolver& resolver);
    // How many editions were built.
    [[nodiscard]] std::size_t builds() const noexcept { return builds_; }

private:
    bool held_ = false;
    Value registry_;
    Value resolver_registry_;
    Value metadata_;
    Value heroes_;
    Value edition_;
    std::size_t builds_ = 0;
};

// The exact text whose SHA-256 is the identity of an edition of `registry`
// with these entries: the two-element list [the registry's
// "direct_classifier_version" as given, or null when it is missing or empty;
// one object per entry with exactly "cards" ([card id, copies] pairs sorted by
// card id, then copies), "key", "kind" and "name"], with sorted keys, ", "
// and ": " as separators and everything outside ASCII as lower-case \u
// escapes.
[[nodiscard]] std::string canonical_edition_text(const Value& registry, const Value& entries);

}  // namespace lorvane::engine
