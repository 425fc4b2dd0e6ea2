#pragma once

// VersionSubscription: one consumer's mailbox of committed changes. The
// registry offers it every commit receipt after its own lock is released; the
// subscription keeps what concerns its declared datasets and scope fields,
// merges everything until the consumer drains it with take(), and wakes the
// consumer once per empty-to-filled change of the mailbox.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/versions/dependencies.h"
#include "runtime/versions/versions.h"

namespace lorvane::runtime {

inline constexpr std::string_view EXPECTED_THREAD_NOTIFICATION = "Expected a thread notification";
inline constexpr std::string_view UNKNOWN_SUBSCRIBED_SCOPE_FIELD = "Unknown subscribed scope field";
// The standard-error line of a wake function that failed.
inline constexpr std::string_view NOTIFICATION_FAILED = "Domain notification failed after commit";

// The most narrowing hints one merged event keeps before it widens to the
// whole dataset.
inline constexpr std::size_t MAX_EVENT_HINTS = 512;

class VersionSubscription {
public:
    // `wake` must only post a wake-up to the consumer's thread; it runs on the
    // publishing thread, outside every lock.
    VersionSubscription(std::function<void()> wake, std::vector<DatasetDependency> sources,
                        std::vector<std::string> scope_fields = {});
    VersionSubscription(const VersionSubscription&) = delete;
    VersionSubscription& operator=(const VersionSubscription&) = delete;

    [[nodiscard]] const std::vector<DatasetDependency>& sources() const noexcept { return sources_; }
    [[nodiscard]] const std::vector<std::string>& scope_fields() const noexcept { return scope_fields_; }

    // Keeps what of a receipt concerns this subscription.
    void offer(const VersionCommitReceipt& receipt);
    // The merged receipt of everything kept since the last take, or nothing.
    [[nodiscard]] std::optional<VersionCommitReceipt> take();
    // Final: empties the mailbox and drops the wake function.
    void close();
    [[nodiscard]] bool closed() const;

private:
    struct Header {
        std::int64_t sequence;
        OperationScope previous_scope;
        OperationScope scope;
    };

    std::vector<DatasetDependency> sources_;
    std::vector<std::string> scope_fields_;
    std::vector<ScopeField> scope_field_ids_;

    mutable std::mutex lock_;
    std::function<void()> wake_;  // guarded by lock_
    bool closed_ = false;
    std::map<DatasetKey, CommittedDomainEvent> events_;
    std::optional<Header> first_;
    std::optional<Header> last_;
};

}  // namespace lorvane::runtime
