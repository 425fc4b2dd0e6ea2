#pragma once

// What the catalog book shows of its editions: the edition captions, one
// class's chapter list, the open chapter's identity, dust cost and mana
// curve, the exact-list variants of an archetype with their constellation
// badges, the opponents of the matchup dossier, the tracked-deck payload and
// the revision report between two editions.
//
// Pure and immutable; every builder accepts odd entries (missing members,
// unreadable numbers, cards without metadata) without failing.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::engine {

inline constexpr std::string_view EXTENDED_VOLUME = "extended";
inline constexpr std::string_view ARCHETYPES_VOLUME = "archetypes";
inline constexpr std::size_t CATALOG_VARIANT_LIMIT = 20;
inline constexpr const char* EMPTY_CHAPTER_TITLE = "An unwritten chapter";
inline constexpr const char* FULL_DECK_COST_HELP =
    "Normal-quality crafting cost for the entire listed deck, counting every copy. This is independent of your "
    "collection. Core, free and uncraftable cards add no dust.";
inline constexpr const char* ANCHOR_HELP_PREFIX = "First known contributor of this exact list: ";
inline constexpr const char* NO_REVISION_CHANGES = "<p>No archetype or card changes.</p>";

// Copies per mana cost 0 … 7, the last bucket holding every cost of 7 or
// more.
using ManaCounts = std::array<std::int64_t, 8>;

// "1st edition", "12th edition", "21st edition"…; "Local edition" when the
// version does not read as a whole number.
[[nodiscard]] std::string edition_label(const Value& version);

// The edition's "extended_entries" for "extended", else its "entries"; an
// empty list when missing.
[[nodiscard]] Value catalog_entries(const Value& edition, std::string_view volume);

struct CatalogClassModel {
    // The classes with entries in the volume, in the order first met.
    std::vector<std::string> available;
    // The class's entries in edition order.
    Value entries = Value::list({});
    std::vector<std::string> captions;
    std::string heading;
};

[[nodiscard]] CatalogClassModel catalog_class_model(const Value& edition, std::string_view volume,
                                                    std::string_view class_key);

// Card rows with "cost" and "copies" (one copy when missing); rows whose cost
// or copies do not read, or are negative, are left out.
[[nodiscard]] ManaCounts catalog_mana_counts(const Value& cards);

struct CatalogEntryModel {
    // The entry with its dbf ids filled and its code re-encoded; null for none.
    Value entry;
    std::string title;
    std::string accent;
    std::string cost;
    std::string cost_help;
    std::string average;
    std::string anchor_target;
    // Rich text: the anchor sign and the battle tag's name as a link.
    std::string anchor_text;
    std::string anchor_help;
    ManaCounts mana_counts{};
};

[[nodiscard]] CatalogEntryModel catalog_entry_model(const Value& entry, std::string_view volume,
                                                    const Value& version, const Value& registry,
                                                    const Value& metadata,
                                                    const std::map<std::string, std::int64_t>& heroes_by_class);

struct CatalogVariantModel {
    Value entries = Value::list({});
    bool visible = false;
    // Constellation class → the exact entry it marks.
    std::map<std::string, Value> targets;
    std::vector<std::string> captions;
    int selected_index = 0;
};

[[nodiscard]] CatalogVariantModel catalog_variant_model(const Value& edition, const Value& selected,
                                                        const Value& snapshot, int edition_index,
                                                        std::chrono::sys_days today);

struct CatalogOpponentModel {
    Value entries = Value::list({});
    // [key, name, cls] per entry.
    Value signature = Value::list({});
};

// The newest edition's archetype entries.
[[nodiscard]] CatalogOpponentModel catalog_opponent_model(const Value& editions);

// {"name", "archetype", "identity", "deck_class", "visual": {"cards",
// "deck_code"}}; null for no entry.
[[nodiscard]] Value catalog_tracking_payload(const Value& entry);

// The changes from `previous` to `current`, by entry key: maps of "kind"
// ("New archetype", "Removed archetype", "Updated deck", "Updated details"),
// "entry", "added" and "removed" (card rows whose "copies" is the changed
// number of copies, in card id order) and, on updates, "previous_name".
[[nodiscard]] Value edition_changes(const Value& current, const Value& previous);

// The edition with a deck code encoded for every entry that has none and
// whose cards encode; the same value (Value::same) when nothing was added.
[[nodiscard]] Value repair_edition_exports(const Value& edition, const Value& metadata,
                                           const std::map<std::string, std::int64_t>& heroes_by_class);

struct CatalogRevisionModel {
    std::string html;
    Value changes = Value::list({});
};

[[nodiscard]] CatalogRevisionModel catalog_revision_model(const Value& edition, const Value& previous);

}  // namespace lorvane::engine
