#pragma once

// The related-card catalog shipped with the application
// (assets/card_relations/catalog.json.gz): every card of the card list,
// collectible or not, keyed by card id. It is the lowest metadata layer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/value.h"

namespace lorvane::cards {

inline constexpr std::string_view RELATED_CATALOG_FILE = "card_relations/catalog.json.gz";
inline constexpr std::int64_t RELATED_CATALOG_SCHEMA = 1;

// Card id → row of the gzip bytes of {"schema_version": 1, "cards": [rows]}:
// rows that are maps with a non-empty "id", the last of a repeated id winning.
// The empty map for anything else (not one gzip member within the decoder's
// default bound, not UTF-8 or JSON, not an object, another schema, "cards"
// not a list). Never throws.
[[nodiscard]] Value decode_related_catalog(std::string_view gzip_bytes) noexcept;

// decode_related_catalog of the file (by default
// asset_path(RELATED_CATALOG_FILE)); a file that cannot be read gives the
// empty map too. Never throws.
[[nodiscard]] Value load_related_catalog(std::optional<std::filesystem::path> path = {}) noexcept;

}  // namespace lorvane::cards
