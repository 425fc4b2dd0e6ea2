#pragma once

// PostMatchProcessor: turns one finished game, with the rank context it was
// played at, into exactly one stored row: a "mask-v2" match record (which the
// store may queue for live upload) or, when the game cannot be encoded, a
// "capture-error" record that keeps its evidence for a later attempt. All of
// it runs inside the store's write scope, so no universe change or other
// writer interleaves with one game's recording.
//
// The processor is used by one thread at a time (the capture worker): its
// encoder cache is unguarded. Outcomes and receipts are immutable.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "capture/encoding/capture_failure.h"
#include "capture/encoding/detected_match_encoder.h"
#include "capture/session/detected_match.h"
#include "store/database/snapshot_repository.h"

namespace lorvane::cards {
class MetadataCatalogRepository;
}

namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::tracking {

// The store cache key of the card universe registry.
using store::CARD_UNIVERSE_REGISTRY;
inline constexpr std::string_view CAPTURE_NEEDS_UNIVERSE =
    "Capture needs the current validated card universe. Refresh public data.";
// The status of a friendly game, which is never recorded.
inline constexpr std::string_view FRIENDLY_MATCH_SKIPPED = "Friendly match skipped.";

struct CaptureOutcome {
    Value record;  // the row offered to the store
    bool saved = false;
    // The encoder used, or null when none could be built.
    std::shared_ptr<const capture::DetectedMatchEncoder> encoder;
};

// What the window reads of one finalised game.
struct CaptureReceipt {
    std::string game_key;
    Value record;
    bool saved = false;

    [[nodiscard]] static CaptureReceipt from_outcome(const capture::DetectedMatchSnapshot& game,
                                                     const CaptureOutcome& outcome);
};

class PostMatchProcessor {
public:
    using Today = std::function<std::string()>;

    // `today` answers the local date "YYYY-MM-DD" (by default from the
    // system clock in the computer's zone); `metadata` is the card metadata
    // that fills missing dbf ids of the cached universe.
    PostMatchProcessor(std::shared_ptr<store::PersistentDataManager> store, std::filesystem::path profile_root,
                       std::shared_ptr<cards::MetadataCatalogRepository> metadata = {}, Today today = {});

    // Records the game. Every refusal of the encoding (a ValueError, and a
    // TypeError or MissingKeyError of a cached registry of the wrong shape)
    // becomes a capture-error record. Errors of the store's writes, and a
    // ValueError while the capture-error record itself is stored, leave
    // after the write scope is released; nothing of the game is written then.
    // The display refresh that follows a commit never fails the call: its
    // error goes to the process's error report and the outcome stands.
    CaptureOutcome process(const capture::DetectedMatchSnapshot& game, capture::CaptureContext context);

    [[nodiscard]] const std::shared_ptr<store::PersistentDataManager>& store() const noexcept { return store_; }

private:
    std::shared_ptr<const capture::DetectedMatchEncoder> encoder_for(const Value& registry);

    std::shared_ptr<store::PersistentDataManager> store_;
    std::filesystem::path profile_root_;
    std::shared_ptr<cards::MetadataCatalogRepository> metadata_;
    Today today_;
    // The last encoder and the universe and patch id it was built for.
    std::shared_ptr<const capture::DetectedMatchEncoder> encoder_;
    Value encoder_universe_;
    std::optional<std::string> encoder_patch_;
};

}  // namespace lorvane::tracking
