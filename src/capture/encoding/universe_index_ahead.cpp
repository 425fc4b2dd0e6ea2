/*
 * Indexes a universe on a background thread and hands the result over through a small locked block
 * that both sides own. The thread fills the block once, encoder() empties it, and neither waits
 * for the other's indexing.
 */
#include "capture/encoding/universe_index_ahead.h"

#include <string>
#include <system_error>
#include <utility>

#include "runtime/named_thread.h"

namespace lorvane::capture {

UniverseIndexAhead::UniverseIndexAhead(const Value& registry) {
    // Shared with the thread, which may outlast this object and must still have a block to write
    // to.
    auto ahead = std::make_shared<Ahead>();
    try {
        runtime::start_named_thread("universe index", [ahead, registry] {
            // Done before the lock is taken, so ready() and encoder() are not held up by it.
            CaptureEncoder::PreparedUniverse prepared = CaptureEncoder::prepare_universe(registry);
            const std::lock_guard guard(ahead->lock);
            ahead->prepared.emplace(std::move(prepared));
        });
    } catch (const std::system_error&) {
        return;  // indexed when the encoder is asked for
    }
    ahead_ = std::move(ahead);
}

std::shared_ptr<const DetectedMatchEncoder> UniverseIndexAhead::encoder(const Value& registry) {
    std::optional<CaptureEncoder::PreparedUniverse> prepared;
    if (ahead_) {
        const std::lock_guard guard(ahead_->lock);
        prepared = std::exchange(ahead_->prepared, std::nullopt);
    }
    ahead_.reset();
    if (prepared) return CaptureEncoder::from_registry(registry, std::move(*prepared));
    return CaptureEncoder::from_registry(registry);
}

bool UniverseIndexAhead::ready() const {
    if (!ahead_) return false;
    const std::lock_guard guard(ahead_->lock);
    return ahead_->prepared.has_value();
}

}  // namespace lorvane::capture
