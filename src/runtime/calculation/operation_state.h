#pragma once

// OperationStateStore: the display status of named background operations
// (queued, running, completed, failed, cancelled), with progress, message,
// error text and the revision of the key's last good completion. Each start
// hands out a token; every later change must present the key's current token,
// so a late call of a superseded operation changes nothing. Statuses are
// immutable and shared as they are with any thread.
//
// The store's lock is the innermost of the calculation path (registry, then
// result buffer, then this store); the store calls nothing else while holding
// it.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::runtime {

inline constexpr std::string_view OPERATION_STATE_LIMIT_POSITIVE = "Operation state limit must be positive";
// The error text of an operation that failed without one of its own.
inline constexpr std::string_view OPERATION_FAILED = "Operation failed";

inline constexpr std::int64_t DEFAULT_OPERATION_STATES = 256;

// The handle of one started operation: its key and the store-wide start number.
struct OperationToken {
    std::string key;
    std::int64_t generation = 0;

    friend bool operator==(const OperationToken&, const OperationToken&) = default;
};

enum class OperationPhase : std::uint8_t { queued, running, completed, failed, cancelled };

// "queued", "running", "completed", "failed" or "cancelled".
[[nodiscard]] std::string_view phase_name(OperationPhase phase) noexcept;

// One immutable status; the store hands it out as std::shared_ptr<const ...>.
struct OperationStatusSnapshot {
    OperationToken token;
    OperationPhase phase = OperationPhase::running;
    std::optional<std::int64_t> source_revision;
    std::optional<double> progress;  // 0 to 100
    std::string message;
    std::string error;
    // The revision of the key's last completion that did not fail.
    std::optional<std::int64_t> last_good_revision;

    [[nodiscard]] const std::string& key() const noexcept { return token.key; }
    // The source revision, else the token's generation.
    [[nodiscard]] std::int64_t revision() const noexcept { return source_revision.value_or(token.generation); }
    // Queued or running.
    [[nodiscard]] bool active() const noexcept {
        return phase == OperationPhase::queued || phase == OperationPhase::running;
    }
};

using OperationStatus = std::shared_ptr<const OperationStatusSnapshot>;

class OperationStateStore {
public:
    // A limit below 1 is a ValueError.
    explicit OperationStateStore(std::int64_t max_states = DEFAULT_OPERATION_STATES);
    OperationStateStore(const OperationStateStore&) = delete;
    OperationStateStore& operator=(const OperationStateStore&) = delete;

    [[nodiscard]] std::int64_t max_states() const noexcept { return max_states_; }

    // Starts a new life of the key ("queued" when asked, else "running"),
    // carrying over the last good revision of its previous status. The
    // previous token goes stale.
    OperationToken start(std::string key, std::optional<std::int64_t> revision = {}, std::string message = {},
                         bool queued = false);

    // The calls below answer false and change nothing when the token is not
    // the key's current one; running, report, finish and cancel also when the
    // status is no longer active.

    // Queued becomes running.
    bool running(const OperationToken& token);
    // New progress (clamped to 0..100; not finite answers false) and message;
    // an empty argument keeps the old one.
    bool report(const OperationToken& token, std::optional<double> progress = {},
                std::optional<std::string> message = {});
    // Completed, or failed when `failed` is set or the error is not empty
    // ("Operation failed" stands in for an empty error). A completion becomes
    // the key's last good revision.
    bool finish(const OperationToken& token, std::string error = {}, std::optional<std::string> message = {},
                bool failed = false);
    bool cancel(const OperationToken& token);
    // Cancelled in any phase, and the last good revision withdrawn when it was
    // this operation's own.
    bool discard(const OperationToken& token);

    // The key's status, or null. Reading is no write.
    [[nodiscard]] OperationStatus snapshot(std::string_view key) const;
    // Every status, least recently written first.
    [[nodiscard]] std::vector<OperationStatus> snapshots() const;
    // Forgets one key, or every key; the start counter never goes back.
    void clear(std::optional<std::string_view> key = {});

private:
    struct Entry {
        OperationStatus status;
        std::uint64_t written = 0;  // write sequence, for the merged order
        std::size_t hash = 0;       // of the key
        std::size_t cell = 0;       // where the index holds it
        bool active = false;        // which of the two lists holds it
    };
    using Order = std::list<Entry>;
    // The key index: open addressing with linear probing over a power-of-two
    // table that is kept at most half full, so a lookup (also of a missing
    // key) probes about one cell and replacing an evicted key by a new one
    // costs one hash.
    struct Cell {
        std::size_t hash = 0;
        Order::iterator entry;
        bool used = false;
    };
    static constexpr std::size_t NO_CELL = static_cast<std::size_t>(-1);

    [[nodiscard]] static std::size_t hash_of(std::string_view key) noexcept {
        return std::hash<std::string_view>{}(key);
    }
    // The cell that holds the key, or the free cell where it would go.
    [[nodiscard]] std::size_t locate(std::string_view key, std::size_t hash) const noexcept;
    // The key's cell when its current token is `token`, else NO_CELL.
    [[nodiscard]] std::size_t find_current(const OperationToken& token) const noexcept;
    void place(std::size_t cell, std::size_t hash, Order::iterator entry) noexcept;
    // Frees a cell, shifting later cells of its probe run back.
    void unplace(std::size_t cell) noexcept;
    // Room for one more key, doubling the table when it would be over half full.
    void reserve_one();
    // Stores the status under its key (at `cell`, or NO_CELL for a new key),
    // moves the key to the newest end and evicts down to the limit.
    void write(std::size_t cell, std::size_t hash, OperationStatusSnapshot status);
    void evict() noexcept;

    const std::int64_t max_states_;
    mutable std::mutex lock_;
    std::int64_t counter_ = 0;     // guarded by lock_
    std::uint64_t written_ = 0;    // guarded by lock_
    // Both lists in write order: active statuses (never evicted) and the rest
    // (evicted oldest first).
    Order active_;              // guarded by lock_
    Order inactive_;            // guarded by lock_
    std::vector<Cell> cells_;   // guarded by lock_
    std::size_t used_ = 0;      // guarded by lock_
};

// Cancels its token when it goes out of scope unless finish or release ran
// first, so an exception on a starter's path cannot leave a key active for
// ever. Stale and finished tokens make the cancel a no-op.
class OperationGuard {
public:
    OperationGuard(std::shared_ptr<OperationStateStore> store, OperationToken token);
    ~OperationGuard();
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;
    OperationGuard(OperationGuard&& other) noexcept;
    OperationGuard& operator=(OperationGuard&& other) noexcept;

    [[nodiscard]] const OperationToken& token() const noexcept { return token_; }
    // The store's finish; the guard has nothing left to do afterwards.
    bool finish(std::string error = {}, std::optional<std::string> message = {}, bool failed = false);
    // Hands the token back without cancelling it.
    OperationToken release();

private:
    void cancel_now() noexcept;

    std::shared_ptr<OperationStateStore> store_;
    OperationToken token_;
};

}  // namespace lorvane::runtime
