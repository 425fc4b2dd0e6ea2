#pragma once

// Reads the card artifacts of the active universe (patch collections and
// timelines) from the public runtime by key, and the manifest's pointers to
// them. Stateless: every read asks the client's manifest and immutable read.

#include <cstdint>
#include <string_view>

#include "account/public/artifact_fetch_ports.h"
#include "base/value.h"

namespace lorvane::account {

inline constexpr std::string_view INVALID_CARD_ARTIFACT_PATH = "Invalid card artifact path";
inline constexpr std::string_view UNSUPPORTED_FORMAT = "Unsupported format";
inline constexpr std::string_view TIMELINE_NOT_PUBLISHED = "Verified timeline not published";
inline constexpr std::string_view UNIVERSE_CHANGED = "Universe changed";
// The one format the card artifacts cover.
inline constexpr std::string_view CARD_FORMAT = "Standard";

// True for "universes/<digits>/cards/patches|timelines/<anything but ? and
// #>.json" without ".." anywhere.
[[nodiscard]] bool is_card_artifact_key(std::string_view key);

struct CardUniversePorts {
    ManifestRead manifest;
    ImmutableRead immutable;
};

class CardUniverseFetcher {
public:
    explicit CardUniverseFetcher(CardUniversePorts ports);

    // The artifact at "/artifacts/" + key, parsed as JSON (a body that is not
    // JSON fails with the JSON reader's ValueError). A key that breaks the
    // key rule: ApiError INVALID_CARD_ARTIFACT_PATH before any request.
    [[nodiscard]] Value get_runtime_artifact(std::string_view key) const;

    // Every read below refuses a format other than CARD_FORMAT with ApiError
    // UNSUPPORTED_FORMAT before any request; a manifest without
    // "active_universe", "active_patch" or the patch's "collection_key" is a
    // MissingKeyError naming the member.

    // {"ok": true, "active_universe", "active_patch", "collection": the
    // artifact of the active patch's "collection_key"}.
    [[nodiscard]] Value get_card_collection_latest(std::string_view format = CARD_FORMAT) const;
    // {"ok": true, "timeline": the artifact of the active patch's
    // "timeline_key"}; without one ApiError TIMELINE_NOT_PUBLISHED, 404.
    [[nodiscard]] Value get_card_collection_timeline(std::string_view format = CARD_FORMAT) const;
    // {"ok": true, "manifest": the active universe}.
    [[nodiscard]] Value get_card_collection_active_universe(std::string_view format = CARD_FORMAT) const;
    // {"ok": true, "manifest": the active patch}; a patch of another universe
    // is ApiError UNIVERSE_CHANGED, 409.
    [[nodiscard]] Value get_card_collection_active_patch(std::int64_t universe_id,
                                                         std::string_view format = CARD_FORMAT) const;
    // {"ok": true, "collection": the artifact of
    // "universes/<universe id>/cards/patches/<patch number>/collection.json"}.
    [[nodiscard]] Value get_card_collection_patch(std::int64_t universe_id, std::string_view patch_number,
                                                  std::string_view format = CARD_FORMAT) const;

private:
    CardUniversePorts ports_;
};

}  // namespace lorvane::account
