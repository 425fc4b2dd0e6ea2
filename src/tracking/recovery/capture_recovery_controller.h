#pragma once

// The window's side of capture recovery: when to ask for which job, and what
// the status bar shows when one ends. The window implements the port (with
// the same members as its capture port) and forwards its capture steps'
// read states to request_session.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "capture/session/hearthstone_reader.h"
#include "tracking/recovery/recovery_bridge.h"

namespace lorvane::tracking {

inline constexpr std::string_view CAPTURE_RECOVERY_ERROR_PREFIX = "Capture recovery: ";

class RecoveryWindowPort {
public:
    virtual ~RecoveryWindowPort() = default;
    // The status bar.
    virtual void set_status(const std::string& text) = 0;
    // The record list's page index (0 is the first page).
    virtual void set_records_page(std::int64_t page) = 0;
    // Rereads the committed history into every local view.
    virtual void refresh_local() = 0;
    // False once the window started shutting down.
    [[nodiscard]] virtual bool window_open() const = 0;
};

// "Recovered <n> matches into local history."
[[nodiscard]] std::string recovered_status(std::int64_t recovered);

// Stores "capture_recovery_after" as `now` (epoch seconds) with the zone's
// offset (the local zone when none), then removes every local record,
// answering how many there were. The cutoff goes first: a process that dies
// before the clear keeps its records behind a harmless older cutoff, while one
// that dies after it cannot let a later recovery bring the deleted games back.
std::int64_t clear_history_from(store::PersistentDataManager& store, double now,
                                const date::time_zone* zone = nullptr);

class CaptureRecoveryController {
public:
    // On the loop's thread. The port must outlive the controller.
    CaptureRecoveryController(std::shared_ptr<store::PersistentDataManager> store, std::filesystem::path root,
                              std::shared_ptr<runtime::ResultBuffer> buffer, std::shared_ptr<runtime::EventLoop> loop,
                              std::shared_ptr<cards::MetadataCatalogRepository> metadata,
                              std::shared_ptr<const runtime::CalculationRequestBuilder> builder,
                              std::shared_ptr<const runtime::CalculationResultGate> gate, RecoveryWindowPort& port,
                              const date::time_zone* zone = nullptr, RecoveryOptions options = {});
    CaptureRecoveryController(const CaptureRecoveryController&) = delete;
    CaptureRecoveryController& operator=(const CaptureRecoveryController&) = delete;

    // The bridge, made on first use.
    [[nodiscard]] const std::shared_ptr<RecoveryBridge>& worker();
    // The bridge when one was made, else null.
    [[nodiscard]] const std::shared_ptr<RecoveryBridge>& bridge() const noexcept { return bridge_; }

    // After every capture step: a session job for the state's log folder
    // when the stored registry is validated and has a universe.
    bool request_session(const capture::CaptureReadState& state);
    // When the window is built, a registry is applied or card metadata arrive.
    bool request_incomplete();
    // A card-universe boundary: the bridge forgets its work.
    void universe_boundary();
    // Window shutdown: the bridge closes; its writes() drain with the others.
    void shutdown();
    // Removes the local records, answering how many there were; later
    // replays recover nothing older than now (the cutoff is written first).
    std::int64_t delete_local_history();
    // A job's end as the window shows it.
    void finished(const std::string& kind, const std::optional<RecoveryReport>& report, const std::string& error);

private:
    [[nodiscard]] std::optional<Value> stored_registry() const;

    const std::shared_ptr<store::PersistentDataManager> store_;
    const std::filesystem::path root_;
    const std::shared_ptr<runtime::ResultBuffer> buffer_;
    const std::shared_ptr<runtime::EventLoop> loop_;
    const std::shared_ptr<cards::MetadataCatalogRepository> metadata_;
    const std::shared_ptr<const runtime::CalculationRequestBuilder> builder_;
    const std::shared_ptr<const runtime::CalculationResultGate> gate_;
    RecoveryWindowPort& port_;
    const date::time_zone* zone_;
    RecoveryOptions options_;
    std::shared_ptr<RecoveryBridge> bridge_;
};

}  // namespace lorvane::tracking
