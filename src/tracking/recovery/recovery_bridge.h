#pragma once

// RecoveryBridge: runs capture recovery jobs for the window, one at a time,
// each on its own thread "Lorvane capture recovery", with bounded retries.
// Requests, the pump and completions run on the loop's thread; the outcome
// crosses threads only through the result buffer's "recovery" section (fenced
// by the result gate) and a posted completion carrying the revision.
//
// The bridge must be owned by a std::shared_ptr before its first request.
// Posted and timer calls hold only a weak reference to it and do nothing once
// it is closed or gone; a worker holds its job and what it uses by
// shared_ptr, so it may outlive the bridge.

#include <atomic>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "contract/clock.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/event_loop.h"
#include "runtime/write_lifecycle.h"
#include "tracking/recovery/recovery_report.h"
#include "tracking/recovery/recovery_rules.h"

namespace lorvane::cards {
class MetadataCatalogRepository;
}  // namespace lorvane::cards

namespace lorvane::store {
class PersistentDataManager;
}  // namespace lorvane::store

namespace lorvane::tracking {

class IncompleteCaptureRecoveryCoordinator;
class MissedSessionRecoveryCoordinator;

inline constexpr std::string_view RECOVERY_SECTION = "recovery";
inline constexpr std::string_view RECOVERY_THREAD_NAME = "Lorvane capture recovery";
inline constexpr std::string_view RECOVERY_ONE_VERSION_AUTHORITY =
    "Recovery inputs and gate require one version authority";
inline constexpr std::string_view RECOVERY_INCOMPLETE = "incomplete";
inline constexpr std::string_view RECOVERY_SESSION = "session";
inline constexpr std::size_t MAX_PENDING_RECOVERIES = 8;
inline constexpr std::size_t MAX_REMEMBERED_RECOVERY_KEYS = 16;
inline constexpr int MAX_RECOVERY_ATTEMPTS = 3;
inline constexpr double RECOVERY_BLOCK_SECONDS = 30;
inline constexpr std::int64_t RECOVERY_RETRY_STEP_MS = 500;
// The most of a Power.log replayed before its boundary: 32 MiB.
inline constexpr std::int64_t RECOVERY_POWER_TAIL_BYTES = 33554432;

// What a session job replays.
struct SessionPayload {
    std::filesystem::path log_dir;
    std::filesystem::path power_path;
    std::filesystem::path decks_path;
    std::int64_t boundary = 0;  // Power.log bytes when the live capture began the folder
    std::string patch;

    friend auto operator<=>(const SessionPayload&, const SessionPayload&) = default;
    friend bool operator==(const SessionPayload&, const SessionPayload&) = default;
};

struct RecoveryKey {
    std::string kind;
    RegistryScope scope;
    std::optional<SessionPayload> payload;

    friend auto operator<=>(const RecoveryKey&, const RecoveryKey&) = default;
    friend bool operator==(const RecoveryKey&, const RecoveryKey&) = default;
};

struct RecoveryJob {
    std::string kind;
    Value registry;  // frozen
    std::optional<SessionPayload> payload;  // none for an incomplete job
    RecoveryKey key;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    int attempt = 1;
    std::optional<runtime::CalculationContext> context;
};

// How the bridge's coordinators run; the defaults are the application's.
struct RecoveryOptions {
    std::size_t batch_size = DEFAULT_RECOVERY_BATCH;
    contract::TimeBucketClock clock = contract::SYSTEM_CLOCK;
    const date::time_zone* zone = nullptr;  // the local zone when none
};

class RecoveryBridge : public std::enable_shared_from_this<RecoveryBridge> {
public:
    // (kind, report or none, error text), on the loop's thread.
    using ReadyHandler =
        std::function<void(const std::string& kind, const std::optional<RecoveryReport>& report, const std::string& error)>;

    // Nothing may be null (ValueError); a builder and a gate on two
    // registries are the ValueError RECOVERY_ONE_VERSION_AUTHORITY. Called on
    // the loop's thread (the retry timer is made here).
    RecoveryBridge(std::shared_ptr<store::PersistentDataManager> store, std::filesystem::path root,
                   std::shared_ptr<runtime::ResultBuffer> buffer, std::shared_ptr<runtime::EventLoop> loop,
                   std::shared_ptr<cards::MetadataCatalogRepository> metadata,
                   std::shared_ptr<const runtime::CalculationRequestBuilder> builder,
                   std::shared_ptr<const runtime::CalculationResultGate> gate, RecoveryOptions options = {});
    ~RecoveryBridge();
    RecoveryBridge(const RecoveryBridge&) = delete;
    RecoveryBridge& operator=(const RecoveryBridge&) = delete;

    void set_on_ready(ReadyHandler handler) { on_ready_ = std::move(handler); }

    // True when the job is queued or already under way. A thread that cannot
    // start passes its error on, with no job left active.
    bool request(std::string_view kind, const Value& registry, std::optional<SessionPayload> payload = std::nullopt);
    // Cancels the active job and forgets every pending, completed and failed key.
    void invalidate();
    // For good: nothing starts or reports afterwards; a running job drains.
    void close();

    [[nodiscard]] runtime::WriteLifecycle& writes() noexcept { return writes_; }
    [[nodiscard]] bool closed() const noexcept { return closed_; }
    [[nodiscard]] bool active() const noexcept { return active_ != nullptr; }
    [[nodiscard]] std::size_t pending() const noexcept { return pending_.size(); }
    [[nodiscard]] std::int64_t revision() const noexcept { return revision_; }

private:
    struct Coordinators;

    void pump();
    void complete(std::int64_t revision);
    [[nodiscard]] bool blocked(const RecoveryKey& key);

    const std::shared_ptr<store::PersistentDataManager> store_;
    const std::filesystem::path root_;
    const std::shared_ptr<runtime::ResultBuffer> buffer_;
    const std::shared_ptr<runtime::EventLoop> loop_;
    const std::shared_ptr<const runtime::CalculationRequestBuilder> builder_;
    const std::shared_ptr<const runtime::CalculationResultGate> gate_;
    const std::shared_ptr<Coordinators> coordinators_;
    runtime::WriteLifecycle writes_;
    std::unique_ptr<runtime::LoopTimer> retry_timer_;
    std::vector<std::pair<RecoveryKey, std::shared_ptr<const RecoveryJob>>> pending_;  // oldest first
    std::vector<RecoveryKey> completed_;                                               // oldest first
    std::vector<std::pair<RecoveryKey, double>> failed_;                               // monotonic deadline
    std::shared_ptr<const RecoveryJob> active_;
    ReadyHandler on_ready_;
    bool closed_ = false;
    std::int64_t revision_ = 0;
};

}  // namespace lorvane::tracking
