#pragma once

// The two desktop ports of the universe boundary that need no window: the
// removal of the old universe's protocol files below the profile root and
// the clearing of the servers' public caches and cached manifests.

#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace lorvane::account {

class Api;

inline constexpr std::string_view PROTOCOL_ARTIFACT_OUTSIDE = "Protocol artifact is outside its data directory";

// Removes the folders "card_state" and "archetype_catalog" below the profile
// root, ignoring every error (a link is removed, never what it points to),
// and "card_collection/cards.collectible.json", ignoring only its absence:
// any other removal error (a folder of that name, say) reaches the caller as
// std::filesystem::filesystem_error. First each of the three is resolved
// (links followed) and must lie strictly inside the resolved root, else
// ValueError PROTOCOL_ARTIFACT_OUTSIDE and nothing is removed.
void clear_protocol_files(const std::filesystem::path& profile_root);

// For each client: empties its public cache when it has one, then
// invalidates its cached manifest, ignoring any failure of the
// invalidation. Null clients are skipped.
void clear_public_caches(std::span<const std::shared_ptr<Api>> clients);

}  // namespace lorvane::account
