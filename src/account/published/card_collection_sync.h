#pragma once

// The card universe registry: the validated runtime description of the
// active card universe (the published card order that fixes every copy-mask
// position, the active patch, the collection hash and the publication
// identity), built from the public runtime and filled with card numbers from
// local card metadata. Its members, in order: "validated", "format",
// "universe_id", "universe_uid", "card_universe_version", "patch_number",
// "patch_id", "collection_hash", "mapping_sha256", "card_count",
// "mask_bits", "data_version", "publication_id",
// "archetype_catalog_revision", "classifier_display", "active_universe",
// "active_patch", "patch_collection", "patch_timeline", "universe" and,
// when published, "card_popularity". The universe's rows never move.
//
// The fetches block; run them on background threads. They share nothing and
// may run on several threads at once. Registries are frozen; a caller that
// edits one thaws it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "account/public/card_universe_fetcher.h"
#include "base/value.h"
#include "cards/universe/universe_validation.h"

namespace lorvane::cards {
class MetadataCatalogRepository;
}

namespace lorvane::account {

class Api;

inline constexpr std::string_view TIMELINE_COLLECTION_CHANGED = "Card collection changed during patch timeline sync";
// Stands for the uid in the publication id of a universe without one.
inline constexpr std::string_view LEGACY_UNIVERSE_UID = "legacy";

// The local card index: card id → row with "dbfId" and "name", from the
// capture view of the given repository, or of a new one for the profile root
// (none: the shipped catalog only), reloaded without the related-card layer.
[[nodiscard]] Value capture_metadata_index(const std::optional<std::filesystem::path>& profile_root,
                                           const std::shared_ptr<cards::MetadataCatalogRepository>& repository = {});

// The registry of a validated patch collection: one universe row per card in
// published order, [position, card id, the index's "dbfId" or null, its
// "name" or else the card id, true]. A null timeline is none. Pure.
[[nodiscard]] Value build_card_registry(const cards::ValidatedPatchCollection& collection, const Value& timeline,
                                        const Value& capture_cards, std::string_view format = CARD_FORMAT);

// The registry of the client's active patch collection. The failures of the
// collection read and of validate_patch_collection pass unchanged. When the
// active patch names a "timeline_key" the timeline is read and must belong to
// this universe and collection (else ValueError
// TIMELINE_COLLECTION_CHANGED); without one nothing is requested. A
// non-empty card popularity report is added as "card_popularity"; a failing
// popularity read leaves it out.
[[nodiscard]] Value fetch_active_card_collection(
    Api& client, const std::optional<std::filesystem::path>& profile_root, std::string_view format = CARD_FORMAT,
    const std::shared_ptr<cards::MetadataCatalogRepository>& repository = {});

// The registry with card numbers filled in: every universe row whose dbf id
// is null takes the index's non-null "dbfId" and, when not empty, its
// "name". Rows with a dbf id are never touched, and no row moves. A null
// registry, one whose "validated" is not true, or one without "universe" is
// returned as the very same Value, as is one in which no row changes. A
// universe without the "card_id", "dbf_id" and "name" columns is a
// ValueError cards::UNSUPPORTED_UNIVERSE_COLUMNS.
[[nodiscard]] Value hydrate_capture_registry(const Value& registry,
                                             const std::optional<std::filesystem::path>& profile_root,
                                             const std::shared_ptr<cards::MetadataCatalogRepository>& repository = {});

}  // namespace lorvane::account
