#pragma once

// Card lists turned into the maps the collection indexes: the downloaded card
// list decoded, card lists keyed by card id and by dbf id, the check whether
// owned copies name cards no metadata knows, and the ordered card rows of the
// collection built from the active universe of a card registry.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/value.h"
#include "cards/collection/owned_copies.h"

namespace lorvane::cards {

inline constexpr std::string_view EMPTY_PUBLIC_CATALOG = "HearthstoneJSON returned an empty card catalog";

// "indexId" of an owned card outside the universe whose row has none.
inline constexpr std::int64_t UNPLACED_OWNED_INDEX = 536870912;
// Sort position of a collection row without a readable "indexId".
inline constexpr std::int64_t MISSING_INDEX_ORDER = 1073741824;

// The downloaded card list: UTF-8 JSON that must be a non-empty list. Bytes
// that are not UTF-8 (TEXT_NOT_UTF8) and JSON failures are ValueErrors with
// the reader's text; anything but a non-empty list is a ValueError
// EMPTY_PUBLIC_CATALOG.
[[nodiscard]] Value decode_public_catalog(std::string_view bytes);

// Card id → row of a list of rows, or of a map: its "cards" member when it has
// one, else its values. Rows that are not maps or have an empty "id" are
// skipped; for a repeated id the last row wins (at the first one's place).
[[nodiscard]] Value metadata_index(const Value& rows);

// Dbf id → card id over two maps of card id → row, the first's rows entered
// before the second's, so the second wins a shared dbf id. A row contributes
// when its "dbfId" (0 when empty) reads as a positive integer; the card id is
// the row's "id" as text, or the map key when it has none.
[[nodiscard]] std::map<std::int64_t, std::string> dbf_id_map(const Value& first, const Value& second);

// Card id → quality → count of the owned-collection payload: the by_card of
// aggregate_owned_copies.
[[nodiscard]] Value aggregate_owned(const Value& payload, const std::map<std::int64_t, std::string>& dbf_map);

// True when the evidence (aggregated from the payload when not given) has an
// unresolved dbf id, or when an owned or uncertain card id is in neither the
// shipped nor the downloaded rows (maps of card id → row).
[[nodiscard]] bool has_unmapped_cards(const Value& payload, const Value& shipped, const Value& downloaded,
                                      const std::map<std::int64_t, std::string>& dbf_map,
                                      std::shared_ptr<const OwnedCardCounts> evidence = {});

// The active rows of the registry's "universe" as maps {"indexId", "cardId",
// "dbfId", "name", "active": true}, in row order; empty unless the columns
// hold "name", "active", "dbf_id", "card_id" and "index_id". Rows that are too
// short or whose index cannot be read are skipped.
[[nodiscard]] Value registry_entries(const Value& registry);

// The collection's card rows in indexId order: every universe card with its
// shipped row under its downloaded row; then, for a registry that is not
// validated, owned cards outside the universe that have metadata, inactive.
// `shipped` and `downloaded` map card id → row.
[[nodiscard]] Value build_collection_cards(const Value& registry, const Value& shipped, const Value& downloaded,
                                           std::span<const std::string> owned_ids);

}  // namespace lorvane::cards
