/*
 * Works out whether an account's one-time history upload can start, can resume or is used up, and
 * keeps the answer in the persistent store's cache. Selection is a pure function over two maps,
 * the cached one and the server's status. The quota store wraps it: snapshot reads the cache and
 * selects, while the session methods build a payload and hand it to commit, which writes the
 * cache. Both paths end in publish, which numbers changes with state guarded by one mutex.
 */
#include "store/uploads/history_upload_availability.h"

#include <vector>

#include "account/server/api_error.h"
#include "base/error.h"
#include "base/text.h"
#include "store/persistent_data.h"

namespace lorvane::store {
namespace {

// Null, a number or a text does not count as false, so a payload without can_start is not taken
// for a used-up upload.
bool is_false(const Value& value) { return value.is_bool() && !value.as_bool(); }

// can_start exactly false and can_resume missing, null or false.
bool terminal(const Value& payload) {
    // {"can_start": false} alone is terminal, but {"can_start": false, "can_resume": true} is not,
    // because an import is still open to resume.
    if (!payload.is_map()) return false;
    const Value& resume = payload["can_resume"];
    return is_false(payload["can_start"]) && (resume.is_null() || is_false(resume));
}

bool non_empty_map(const Value& value) { return value.is_map() && value.size() > 0; }

// Keeps the ids of the start answer and sets both flags to false, so terminal() holds for the
// result.
Value closed_payload(const Value& start) {
    return Value::map({{"can_start", false},
                       {"can_resume", false},
                       {"universe_uid", start["universe_uid"]},
                       {"import_id", start["import_id"]}});
}

}  // namespace

Value HistoryUploadAvailability::can_start() const { return payload.is_map() ? payload["can_start"] : Value(); }
Value HistoryUploadAvailability::can_resume() const { return payload.is_map() ? payload["can_resume"] : Value(); }
bool HistoryUploadAvailability::used() const { return terminal(payload); }

Value select_history_upload_availability(const Value& cached, const Value& server_status,
                                         std::string_view universe_uid) {
    Value status;
    if (server_status.is_map()) {
        // The status counts only when its universe, as text, equals the caller's. A null uid is
        // compared as empty text.
        const Value& uid = server_status["universe_uid"];
        const std::string text = uid.is_null() ? std::string() : text_form(uid);
        if (text == universe_uid) status = server_status;
    }
    // This test must come before the cached one: a cached can_resume true would otherwise hide the
    // server's word that the import is closed. The reverse does not hold: a status with can_start
    // true loses to a non-empty cached entry.
    if (non_empty_map(status) && terminal(status)) return status;
    if (non_empty_map(cached)) return cached;
    if (status.is_map()) return status;
    return Value::map({});
}

HistoryUploadQuotaStore::HistoryUploadQuotaStore(std::shared_ptr<PersistentDataManager> store)
    : store_(std::move(store)) {}

// Account "a1" and universe "u2" give "history_import_state:a1:u2". Existing entries are found by
// this exact form.
std::string HistoryUploadQuotaStore::key(std::string_view account_id, std::string_view universe_uid) {
    std::string out(HISTORY_IMPORT_STATE_PREFIX);
    out.append(account_id).append(":").append(universe_uid);
    return out;
}

// Call with mutex_ held. An unchanged payload returns the last published value with its old
// revision. The counter is shared by all scopes: first publishes of A and B give 1 and 2, and a
// change of A then gives 3, so one scope's revisions rise but may skip numbers.
HistoryUploadAvailability HistoryUploadQuotaStore::publish(HistoryUploadScope scope, Value payload) {
    const auto found = last_.find(scope);
    if (found != last_.end() && found->second.payload == payload) return found->second;
    HistoryUploadAvailability made{scope, ++revision_, std::move(payload)};
    last_.insert_or_assign(std::move(scope), made);
    return made;
}

HistoryUploadAvailability HistoryUploadQuotaStore::snapshot(std::string_view account_id,
                                                            std::string_view universe_uid,
                                                            const Value& server_status) {
    // Held over both the cache read and the publish, so a commit cannot fall between them and have
    // its newer payload followed by the older one under a higher revision.
    std::lock_guard lock(mutex_);
    Value cached = store_->cache(key(account_id, universe_uid));
    if (!cached.is_map()) cached = Value::map({});
    return publish({std::string(account_id), std::string(universe_uid)},
                   select_history_upload_availability(cached, server_status, universe_uid));
}

HistoryUploadAvailability HistoryUploadQuotaStore::commit(std::string_view account_id, std::string_view universe_uid,
                                                          const Value& payload) {
    if (!payload.is_map()) throw TypeError(std::string(EXPECTED_HISTORY_UPLOAD_AVAILABILITY));
    std::lock_guard lock(mutex_);
    // The cache is written first: if that throws, the revision and the last published value stay
    // as they were.
    store_->cache(key(account_id, universe_uid), payload);
    return publish({std::string(account_id), std::string(universe_uid)}, payload);
}

HistoryUploadAvailability HistoryUploadQuotaStore::session_started(std::string_view account_id,
                                                                   std::string_view universe_uid,
                                                                   const Value& start) {
    // can_resume true keeps this payload from being terminal, so an interrupted import can be
    // taken up again.
    return commit(account_id, universe_uid,
                  Value::map({{"can_start", false},
                              {"can_resume", true},
                              {"universe_uid", start["universe_uid"]},
                              {"import_id", start["import_id"]}}));
}

HistoryUploadAvailability HistoryUploadQuotaStore::session_finished(std::string_view account_id,
                                                                    std::string_view universe_uid,
                                                                    const Value& start) {
    return commit(account_id, universe_uid, closed_payload(start));
}

void HistoryUploadQuotaStore::session_rejected(std::string_view account_id, std::string_view universe_uid,
                                               const account::ApiError& error) {
    const auto& code = error.code();
    // An error without a code, or with another one, says nothing about the availability, so cache
    // and revision stay untouched.
    if (!code || (*code != "IMPORT_ALREADY_USED" && *code != "IMPORT_UNIVERSE_CHANGED")) return;
    std::vector<Value::Entry> entries{
        {"can_start", false}, {"can_resume", false}, {"universe_uid", std::string(universe_uid)}};
    if (error.details().is_map()) {
        for (const auto& entry : error.details().as_map()) entries.push_back(entry);
    }
    commit(account_id, universe_uid, Value::map(std::move(entries)));
}

}  // namespace lorvane::store
