#pragma once

// Whether the one-time history upload of an account and card universe may
// start, may resume or is used up: the effective availability from the
// cached entry and the server's status, and the store that keeps it in the
// account cache and publishes each change with a rising revision.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/value.h"

namespace lorvane::account {
class ApiError;
}  // namespace lorvane::account

namespace lorvane::store {

class PersistentDataManager;

inline constexpr std::string_view EXPECTED_HISTORY_UPLOAD_AVAILABILITY = "Expected history upload availability";
inline constexpr std::string_view HISTORY_IMPORT_STATE_PREFIX = "history_import_state:";

struct HistoryUploadScope {
    std::string account_id;
    std::string universe_uid;

    friend auto operator<=>(const HistoryUploadScope&, const HistoryUploadScope&) = default;
};

struct HistoryUploadAvailability {
    HistoryUploadScope scope;
    std::int64_t revision = 0;
    Value payload = Value::map({});

    // The payload's values; null when missing.
    [[nodiscard]] Value can_start() const;
    [[nodiscard]] Value can_resume() const;
    // can_start is exactly false and can_resume is missing, null or false.
    [[nodiscard]] bool used() const;
};

// The effective payload: a server status of another universe is dropped; a
// non-empty cached payload wins over the status, unless the status says the
// upload can neither start nor resume. An empty map when neither is given.
[[nodiscard]] Value select_history_upload_availability(const Value& cached, const Value& server_status,
                                                       std::string_view universe_uid);

class HistoryUploadQuotaStore {
public:
    explicit HistoryUploadQuotaStore(std::shared_ptr<PersistentDataManager> store);

    [[nodiscard]] static std::string key(std::string_view account_id, std::string_view universe_uid);

    [[nodiscard]] HistoryUploadAvailability snapshot(std::string_view account_id, std::string_view universe_uid,
                                                     const Value& server_status = Value());
    // TypeError EXPECTED_HISTORY_UPLOAD_AVAILABILITY for a payload that is no map.
    HistoryUploadAvailability commit(std::string_view account_id, std::string_view universe_uid,
                                     const Value& payload);
    HistoryUploadAvailability session_started(std::string_view account_id, std::string_view universe_uid,
                                              const Value& start);
    HistoryUploadAvailability session_finished(std::string_view account_id, std::string_view universe_uid,
                                               const Value& start);
    // Closes the availability for the server's refusal codes
    // "IMPORT_ALREADY_USED" and "IMPORT_UNIVERSE_CHANGED"; nothing otherwise.
    void session_rejected(std::string_view account_id, std::string_view universe_uid, const account::ApiError& error);

    [[nodiscard]] const std::shared_ptr<PersistentDataManager>& store() const noexcept { return store_; }

private:
    HistoryUploadAvailability publish(HistoryUploadScope scope, Value payload);

    std::shared_ptr<PersistentDataManager> store_;
    std::recursive_mutex mutex_;
    std::int64_t revision_ = 0;
    std::map<HistoryUploadScope, HistoryUploadAvailability> last_;
};

}  // namespace lorvane::store
