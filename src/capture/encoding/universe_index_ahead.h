#pragma once

// A card universe registry's universe indexed on a thread of its own while
// its owner goes on, for the capture encoder it is later made into. Nothing
// waits on that thread: an encoder asked for before the index is in indexes
// the universe itself, and the thread's index is dropped when it comes.

#include <memory>
#include <mutex>
#include <optional>

#include "base/value.h"
#include "capture/encoding/capture_encoder.h"

namespace lorvane::capture {

class UniverseIndexAhead {
public:
    // Starts indexing the registry's universe (CaptureEncoder::prepare_universe)
    // on a thread named "universe index"; when no thread can start, the
    // encoder indexes it when asked.
    explicit UniverseIndexAhead(const Value& registry);

    // CaptureEncoder::from_registry(registry): the same encoder, or the same
    // error. It uses the index made ahead when that is in and is of this
    // registry's universe; otherwise it indexes the universe here. Once only:
    // the index made ahead is used up by the first call.
    [[nodiscard]] std::shared_ptr<const DetectedMatchEncoder> encoder(const Value& registry);

    // The index made ahead is in and not used yet.
    [[nodiscard]] bool ready() const;

private:
    struct Ahead {
        mutable std::mutex lock;
        std::optional<CaptureEncoder::PreparedUniverse> prepared;
    };
    std::shared_ptr<Ahead> ahead_;
};

}  // namespace lorvane::capture
