#pragma once

// The public card registry with the active classifier edition, read from the
// client's public runtime source (the account client answers public reads
// through the public client). Blocks; run it on a background thread.

#include <filesystem>
#include <memory>
#include <optional>

#include "base/value.h"

namespace lorvane::cards {
class MetadataCatalogRepository;
}

namespace lorvane::account {

class Api;

// The card registry (fetch_active_card_collection) of the source, the
// client's public_runtime_source() when set, else the client; when the
// source's manifest (not forced) has a non-empty "classifier" entry, that
// edition ("version") merged with merge_direct_classifier. Every failure
// passes unchanged.
[[nodiscard]] Value fetch_public_registry(Api& client, const std::optional<std::filesystem::path>& profile_root,
                                          const std::shared_ptr<cards::MetadataCatalogRepository>& repository = {});

}  // namespace lorvane::account
