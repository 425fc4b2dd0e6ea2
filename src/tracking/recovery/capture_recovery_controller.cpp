/*
 * Starts the recovery of matches, shows its outcome in the window and clears the local history.
 * Both kinds of request need a stored registry that holds a universe, and both go through one
 * bridge, made on first use, whose ready callback leads back to finished(). The boundary, shutdown
 * and delete calls use the bridge only if it exists and do not create one.
 */
#include "tracking/recovery/capture_recovery_controller.h"

#include <date/tz.h>

#include <chrono>
#include <cmath>

#include "base/error.h"
#include "base/iso_time.h"
#include "contract/timestamps.h"
#include "store/persistent_data.h"
#include "tracking/recording/post_match_processor.h"

namespace lorvane::tracking {

std::string recovered_status(std::int64_t recovered) {
    return "Recovered " + std::to_string(recovered) + " matches into local history.";
}

CaptureRecoveryController::CaptureRecoveryController(
    std::shared_ptr<store::PersistentDataManager> store, std::filesystem::path root,
    std::shared_ptr<runtime::ResultBuffer> buffer, std::shared_ptr<runtime::EventLoop> loop,
    std::shared_ptr<cards::MetadataCatalogRepository> metadata,
    std::shared_ptr<const runtime::CalculationRequestBuilder> builder,
    std::shared_ptr<const runtime::CalculationResultGate> gate, RecoveryWindowPort& port, const date::time_zone* zone,
    RecoveryOptions options)
    : store_(std::move(store)),
      root_(std::move(root)),
      buffer_(std::move(buffer)),
      loop_(std::move(loop)),
      metadata_(std::move(metadata)),
      builder_(std::move(builder)),
      gate_(std::move(gate)),
      port_(port),
      zone_(zone != nullptr ? zone : contract::local_time_zone()),
      options_(std::move(options)) {
    // Must be settled before worker() passes options_ to the bridge. A zone already set in the
    // options is kept for the bridge, while delete_local_history() still uses zone_.
    if (options_.zone == nullptr) options_.zone = zone_;
}

const std::shared_ptr<RecoveryBridge>& CaptureRecoveryController::worker() {
    if (!bridge_) {
        bridge_ = std::make_shared<RecoveryBridge>(store_, root_, buffer_, loop_, metadata_, builder_, gate_, options_);
        // The callback holds a bare `this`, so the controller must still exist whenever it runs.
        bridge_->set_on_ready(
            [this](const std::string& kind, const std::optional<RecoveryReport>& report, const std::string& error) {
                finished(kind, report, error);
            });
    }
    return bridge_;
}

// A ValueError from the lookup counts as having no registry, which makes the requests answer
// false; other exceptions pass through.
std::optional<Value> CaptureRecoveryController::stored_registry() const {
    try {
        const Value registry = store_->cache(CARD_UNIVERSE_REGISTRY);
        if (registry_has_universe(registry)) return registry;
    } catch (const ValueError&) {
    }
    return std::nullopt;
}

bool CaptureRecoveryController::request_session(const capture::CaptureReadState& state) {
    if (!state.log_dir) return false;
    const std::optional<Value> registry = stored_registry();
    if (!registry) return false;
    // The folder check above must come first, as log_dir is dereferenced here. A missing file path
    // falls back to the standard name in that folder, while a known path is used unchanged.
    SessionPayload payload{*state.log_dir, state.power_path.value_or(*state.log_dir / "Power.log"),
                           state.decks_path.value_or(*state.log_dir / "Decks.log"), state.session_startup_size,
                           state.patch};
    return worker()->request(RECOVERY_SESSION, *registry, std::move(payload));
}

bool CaptureRecoveryController::request_incomplete() {
    const std::optional<Value> registry = stored_registry();
    if (!registry) return false;
    return worker()->request(RECOVERY_INCOMPLETE, *registry);
}

void CaptureRecoveryController::universe_boundary() {
    if (bridge_) bridge_->invalidate();
}

void CaptureRecoveryController::shutdown() {
    if (bridge_) bridge_->close();
}

std::int64_t clear_history_from(store::PersistentDataManager& store, double now, const date::time_zone* zone) {
    if (zone == nullptr) zone = contract::local_time_zone();
    // Seconds become whole microseconds, rounded down: 1700000000.25 gives 1700000000250000.
    const UtcTime instant{IsoMicroseconds(static_cast<std::int64_t>(std::floor(now * 1e6)))};
    // The offset is looked up for this very instant, so the stored text follows daylight saving
    // time as it applies then.
    const auto offset = std::chrono::duration_cast<std::chrono::seconds>(zone->get_info(instant).offset);
    (void)store.cache(CAPTURE_RECOVERY_AFTER, Value(iso_offset_text(instant, offset)));
    // Comes after the time mark is stored: if storing the mark throws, no history has been
    // cleared.
    return store.clear_local_history();
}

std::int64_t CaptureRecoveryController::delete_local_history() {
    if (bridge_) bridge_->invalidate();
    return clear_history_from(*store_, options_.clock.wall_time(), zone_);
}

void CaptureRecoveryController::finished(const std::string& /*kind*/, const std::optional<RecoveryReport>& report,
                                         const std::string& error) {
    if (!port_.window_open()) return;
    if (!error.empty()) {
        port_.set_status(std::string(CAPTURE_RECOVERY_ERROR_PREFIX) + error);
        return;
    }
    // A run that changed nothing or went stale leaves the page, the list and the status text
    // alone.
    if (!report || !report->changed() || report->stale) return;
    // The page is reset ahead of the refresh, so a refresh that reads the page already finds 0.
    port_.set_records_page(0);
    port_.refresh_local();
    port_.set_status(recovered_status(report->recovered));
}

}  // namespace lorvane::tracking
