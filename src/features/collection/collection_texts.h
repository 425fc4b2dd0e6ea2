#pragma once

// The Cards page's service addresses and its own texts.

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvane::collection {

// Cards per page until the gallery's fit replaces it by the grid's capacity.
inline constexpr std::size_t PAGE_SIZE = 40;

// Path of the 256-pixel card art, the card id in place of {card_id}.
inline constexpr std::string_view ART_PATH_TEMPLATE = "/v1/render/latest/enUS/256x/{card_id}.png";

// The card-data service's metadata endpoint.
[[nodiscard]] std::string metadata_url();
// The card-art endpoint template, the card id in place of {card_id}.
[[nodiscard]] std::string art_url();
// User-Agent header of both downloads.
[[nodiscard]] std::string_view user_agent();

inline constexpr std::string_view COLLECTION_ONE_VERSION_AUTHORITY =
    "Collection inputs and gate require one version authority";
inline constexpr std::string_view UPDATE_FAILED_PREFIX = "Unable to update collection: ";
inline constexpr std::string_view METADATA_FAILED_PREFIX = "Card metadata refresh failed: ";
inline constexpr std::string_view SYNC_BUTTON_TEXT = "Sync from Hearthstone";
inline constexpr std::string_view READ_FAILED_TEXT = "COLLECTION READ FAILED";
inline constexpr std::string_view CACHED_SNAPSHOT_SUFFIX = " · CACHED SNAPSHOT";
inline constexpr std::string_view OPEN_GAME_SUFFIX = " · OPEN HEARTHSTONE";
inline constexpr std::string_view SYNCED_LOCALLY_SUFFIX = " · ACCOUNT SYNCED LOCALLY";
inline constexpr std::string_view CAPTURED_PREFIX = "Captured ";
inline constexpr std::string_view NOTHING_UPLOADED_SUFFIX = ". Nothing was uploaded.";
inline constexpr std::string_view WAITING_FOR_REGION_TEXT = "WAITING FOR ACTIVE REGION COLLECTION";
inline constexpr std::string_view ALL_FORMATS_TEXT = "All formats";

}  // namespace lorvane::collection
