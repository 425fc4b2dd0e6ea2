#pragma once

// Catalog: the card catalog shipped with the application
// (assets/card_metadata.json). It resolves card identities without a card
// universe (card ids, dbf ids, retired ids), turns 30-card decks into copy-mask
// feature bits at the catalog's own indexIds, and derives deck classes with a
// hero fallback.
//
// Immutable after construction; shared between threads as
// std::shared_ptr<const Catalog>.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "cards/decks/deck_codes.h"
#include "cards/masks/copy_mask.h"
#include "cards/universe/card_identity.h"

namespace lorvane::cards {

inline constexpr std::string_view CATALOG_FILE = "card_metadata.json";
// Followed by the path, ": " and the reason.
inline constexpr std::string_view CANNOT_READ_CATALOG = "Cannot read card catalog: ";
inline constexpr std::string_view CATALOG_ROW_INCOMPLETE = "Card catalog row lacks id, indexId or dbfId";
inline constexpr std::string_view DUPLICATE_FEATURE_INDEX = "Duplicate feature index";
inline constexpr std::string_view CLASSIFICATION_DECK_SIZE =
    "Classification requires exactly 30 cards and at most two copies per card";
// Reason of a catalog file whose top level is not an object with a "cards" list.
inline constexpr std::string_view CATALOG_NOT_OBJECT = "expected an object with a \"cards\" list";
// MissingKeyError of a feature position without a catalog card, followed by the position.
inline constexpr std::string_view NO_CATALOG_CARD_AT = "No catalog card at feature position ";

inline constexpr std::size_t CLASSIFICATION_DECK_CARDS = 30;

// One card position of a feature signature.
struct CatalogSignatureEntry {
    std::string card_id;
    std::string name;
    int copies = 0;
    std::int64_t index_id = 0;
    friend bool operator==(const CatalogSignatureEntry&, const CatalogSignatureEntry&) = default;
};

class Catalog {
public:
    using IdMap = CardIdentityIndex::IdMap;
    using IdSet = CardIdentityIndex::IdSet;

    // Reads the catalog file (by default asset_path(CATALOG_FILE)). ValueErrors:
    // CANNOT_READ_CATALOG + path + ": " + reason for a missing or unreadable
    // file, bytes that are not UTF-8, invalid JSON or another top level;
    // CATALOG_ROW_INCOMPLETE for a row without an id, an indexId of 0 or more
    // or a dbfId; DUPLICATE_FEATURE_INDEX when the distinct indexIds do not
    // number the distinct card ids; and the copy-mask codec's width error when
    // the indexIds need more bits than a mask may have.
    explicit Catalog(std::optional<std::filesystem::path> path = {});

    // Card id → row.
    Value cards;
    // indexId → row.
    std::map<std::int64_t, Value> by_index;
    // Retired card id → card id ("aliases").
    IdMap aliases;
    // Dbf id in decimal → card id: every row's dbf id, then "dbfAliases" laid over.
    IdMap dbf;
    // Hero dbf id text → class key ("heroDbfClasses"); a map, possibly empty.
    Value hero_dbf;
    // Every card id of the catalog.
    IdSet card_ids;
    // Width 2 × (largest indexId + 1), at least 2.
    CopyMaskCodec codec{2};

    // The catalog card id of a card id, dbf id or alias: a catalog card id as it
    // is; otherwise replaced once by its alias, else its dbf entry. A result
    // outside the catalog is a ValueError UNKNOWN_CARD_IDENTITY + result.
    [[nodiscard]] std::string canonical(std::string_view reference) const;
    [[nodiscard]] std::string canonical(std::int64_t dbf_id) const;

    // The sorted feature bits of a 30-card deck: 2 × indexId for the first copy
    // of a card, 2 × indexId + 1 for a second. ValueError
    // CLASSIFICATION_DECK_SIZE unless the references make exactly 30 cards
    // with no card more than twice; canonical's errors pass.
    [[nodiscard]] std::vector<std::int64_t> features(std::span<const std::string> references) const;

    // The one class the non-neutral cards share, else "Unknown" (canonical's
    // errors pass).
    [[nodiscard]] std::string infer_class(std::span<const std::string> references) const;
    // infer_class, else the hero's class from hero_dbf, else "Unknown".
    [[nodiscard]] std::string deck_class(std::span<const std::string> references,
                                         std::optional<std::int64_t> hero_dbf = {}) const;

    // One entry per card position (bit / 2) of the bits, ascending, with the
    // bits of that position counted as copies. A position without a catalog
    // card is a MissingKeyError NO_CATALOG_CARD_AT + position.
    [[nodiscard]] std::vector<CatalogSignatureEntry> signature(std::span<const std::int64_t> bits) const;

    // A deck code decoded with canonical as card resolver and deck_class as
    // class rule.
    [[nodiscard]] DecodedDeck deckstring(std::string_view code) const;
};

}  // namespace lorvane::cards
