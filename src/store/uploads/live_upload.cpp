/*
 * Drains queued live matches into the server and writes each receipt back into the local record. A
 * run works in two passes: it first checks, migrates and trial-builds each queued match against
 * one registry, then submits the prepared ones with retries, acknowledging and saving each before
 * the next. Both passes share the registry, which a fetch or a refresh may replace on the way. The
 * outside effects sit in replaceable steps, which the factory near the end fills with the real
 * ones. A value error or failed request costs at most its own match, except that a registry that
 * cannot be fetched ends the first pass early.
 */
#include "store/uploads/live_upload.h"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "account/published/public_registry.h"
#include "account/server/api.h"
#include "account/server/api_error.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "store/persistent_data.h"
#include "store/records/live_upload_admission.h"
#include "store/uploads/match_receipt.h"
#include "store/uploads/match_wire_payload.h"
#include "store/uploads/queued_match_migration.h"
#include "store/uploads/retry_policy.h"

namespace lorvane::store {
namespace {

// The record fields a universe migration rewrites.
constexpr std::string_view UNIVERSE_FIELDS[] = {"own_mask",       "opponent_mask", "mask_bits", "card_universe_version",
                                                "mapping_sha256", "mask_index",    "server_patch_id"};

// Null becomes empty text rather than the text form of null, so a missing id or hash compares as
// empty.
std::string live_text_of(const Value& value) {
    if (value.is_null()) return {};
    return value.is_string() ? value.as_string() : text_form(value);
}

// A failure that costs one match: an invalid value or a failed request.
bool is_match_failure(const std::exception& error) {
    return dynamic_cast<const ValueError*>(&error) != nullptr || is_request_failure(error);
}

// A null or non-map registry counts as not validated, which is what makes a run started without
// one fetch it.
bool validated(const Value& registry) { return registry.is_map() && !is_empty_value(registry.find("validated")); }

std::string folded_hash(const Value& value) { return ascii_lower(trim(live_text_of(value))); }

// True when the record's universe id and collection hash are the registry's.
bool same_universe(const Value& record, const Value& registry) {
    // An id that does not read as a whole number counts as 0, on the record side and on the
    // registry side alike.
    const std::int64_t record_universe = whole_number(record["card_universe_version"]).value_or(0);
    std::string record_hash;
    // The first key with a non-empty value decides and the later ones are not consulted. With an
    // empty collection_hash and a mapping_sha256 of " AB12 ", the record's hash is "ab12".
    for (const char* key : {"collection_hash", "mapping_sha256", "mask_index"}) {
        if (!is_empty_value(record.find(key))) {
            record_hash = folded_hash(record[key]);
            break;
        }
    }
    const Value& id = !is_empty_value(registry.find("universe_id")) ? registry["universe_id"]
                                                                      : registry["card_universe_version"];
    const std::int64_t registry_universe = whole_number(id).value_or(0);
    const Value& hash = !is_empty_value(registry.find("collection_hash")) ? registry["collection_hash"]
                                                                          : registry["mapping_sha256"];
    // Both hashes are trimmed and lower-cased before the comparison, so "AB12" and "ab12 " are the
    // same collection.
    return record_universe == registry_universe && record_hash == folded_hash(hash);
}

// Compares the values exactly, without the folding used for hashes above. One differing field is
// enough to have the whole set of universe fields copied.
bool migrated(const Value& sent, const Value& stored) {
    for (const char* key : {"mask_bits", "card_universe_version", "mapping_sha256", "mask_index"}) {
        if (!(sent[key] == stored[key])) return true;
    }
    return false;
}

// Clears the executing flag however the run ends.
class ExecutingGuard {
public:
    // Sets the flag without looking at its old value, and the destructor clears it
    // unconditionally. The caller must therefore test the flag before building a guard.
    explicit ExecutingGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~ExecutingGuard() { flag_ = false; }
    ExecutingGuard(const ExecutingGuard&) = delete;
    ExecutingGuard& operator=(const ExecutingGuard&) = delete;

private:
    bool& flag_;
};

}  // namespace

void hydrate_local_record(PersistentDataManager& store, const Value& sent_record, const Value& receipt,
                          const Value& registry) {
    const std::string id = live_text_of(sent_record["id"]);
    // Throws before the store is touched if the receipt does not fit the sent record's id.
    const ValidatedMatchReceipt validated = MatchReceiptValidator::validate(receipt, id);
    const ServerMatchDelta delta = MatchReceiptProjector::project(validated, sent_record, registry);

    auto scope = store.write_scope();
    const std::vector<std::string> ids{id};
    const std::vector<Value> stored = store.records_by_ids(ids);
    // Removed while the request was under way: it stays removed.
    if (stored.empty()) return;
    // The merge starts from the record as stored now, not as sent, so fields changed during the
    // request survive unless the steps below overwrite them.
    const Value& current = stored.front();
    MutableValue merged = thaw(current);
    if (migrated(sent_record, current)) {
        for (std::string_view key : UNIVERSE_FIELDS) merged[key] = sent_record[key];
    }
    // Receipt fields go on after the universe fields, so they win where both name the same key.
    for (const auto& [key, value] : delta.fields.as_map()) merged[key] = value;
    // What happened to the record meanwhile is kept.
    for (const char* key : {"deleted", "state_revision"}) {
        // This runs last so that neither the sent record nor the receipt can change these two
        // keys. A key the stored record lacks is erased again, even if the receipt supplied it.
        if (const Value* kept = current.find(key)) {
            merged[key] = *kept;
        } else {
            merged.erase(key);
        }
    }
    (void)store.save(freeze(std::move(merged)));
    // Comes after the save, so the display refresh works on the merged record.
    if (delta.refresh_pending_display) (void)store.apply_registry_display(registry, ids);
}

Value UploadOutcome::legacy() const {
    std::vector<Value> errors;
    errors.reserve(upload_errors.size());
    for (const UploadError& error : upload_errors) {
        errors.push_back(Value::map({{"match_id", error.match_id}, {"error", error.error}}));
    }
    return Value::map({{"uploaded_matches", uploaded_matches},
                       {"lost_matches", lost_matches},
                       {"duplicates", duplicates},
                       {"resolved", resolved},
                       {"server_pending", server_pending},
                       {"upload_errors", Value::list(std::move(errors))},
                       {"synced_at", synced_at},
                       {"active_registry", active_registry}});
}

LiveUploadCoordinator::LiveUploadCoordinator(std::shared_ptr<account::Api> api,
                                             std::shared_ptr<PersistentDataManager> store,
                                             std::filesystem::path profile_root, LiveUploadSteps steps)
    : api_(std::move(api)), store_(std::move(store)), root_(std::move(profile_root)), steps_(std::move(steps)) {}

UploadOutcome LiveUploadCoordinator::run(const Value& caller_registry) {
    std::lock_guard lock(mutex_);
    // The mutex is recursive, so a nested call on the same thread gets past the lock and is
    // stopped here. The test must precede the guard: a guard built first would clear the outer
    // run's flag when the exception unwinds.
    if (executing_) throw StateError(std::string(UPLOAD_ALREADY_EXECUTING));
    ExecutingGuard guard(executing_);

    UploadOutcome outcome;
    Value registry = caller_registry;
    // Only records the error; each caller decides whether the match is also discarded and counted
    // as lost.
    auto fail = [&](const std::string& id, const std::exception& error) {
        outcome.upload_errors.push_back({id, error.what()});
    };

    // Prepare.
    std::vector<Prepared> prepared;
    for (const Value& queued : store_->pending_masks(LIVE_UPLOAD_BATCH)) {
        const std::string id = live_text_of(queued["id"]);
        try {
            if (LiveUploadAdmissionPolicy::historical(queued)) throw ValueError(std::string(HISTORICAL_LIVE_MATCH));
            // Fetched on first need, so an empty queue costs no request. The result replaces the
            // caller's registry for the rest of the run.
            if (!validated(registry)) registry = steps_.fetch_registry();
            Value record = queued;
            if (!same_universe(queued, registry)) {
                try {
                    record = steps_.migrate(queued, registry);
                } catch (const ValueError& refusal) {
                    // Rethrown as a ValueError with the reason in front, so the handler below
                    // treats a refused migration like any other invalid match.
                    throw ValueError(std::string(STALE_MATCH_KEPT_LOCAL) + refusal.what());
                }
            }
            (void)steps_.build_body(record, registry, steps_.clock());
            // Reached only when the trial build above succeeded; its body is dropped because the
            // send pass builds one with a fresh clock. The queued form is kept beside the migrated
            // one for a later refresh.
            prepared.push_back({id, queued, record});
        } catch (const std::exception& error) {
            if (dynamic_cast<const ValueError*>(&error) != nullptr) {
                fail(id, error);
                store_->discard_pending_mask(id);
                ++outcome.lost_matches;
                continue;
            }
            if (!is_request_failure(error)) throw;
            // The registry cannot be had: this match and the later ones wait.
            fail(id, error);
            // This match is neither discarded nor counted as lost, and those already prepared are
            // still sent.
            break;
        }
    }

    // Send.
    for (const Prepared& match : prepared) {
        Value record = match.record;
        std::optional<ValidatedMatchReceipt> receipt;
        try {
            Value body = steps_.build_body(record, registry, steps_.clock());
            for (int attempt = 0; !receipt; ++attempt) {
                try {
                    const Value answer = api_->submit_match(body);
                    try {
                        receipt = MatchReceiptValidator::validate(answer, match.id);
                    } catch (const ReceiptValidationError& invalid) {
                        // An invalid receipt is turned into a request error so that it reaches the
                        // handler below and gets a retry decision like a failed request.
                        throw account::ApiError(invalid.what());
                    }
                } catch (const std::exception& error) {
                    if (!is_request_failure(error)) throw;
                    // The attempt number starts at 0 and also counts refreshes: after a refresh on
                    // attempt 0, the next failure is judged as attempt 1.
                    const RetryDecision decision =
                        RetryPolicy::decide(RetryOperation::live_match, error, attempt, steps_.clock());
                    if (decision.action == "refresh") {
                        api_->invalidate_manifest();
                        (void)api_->get_public_manifest(true);
                        registry = steps_.fetch_registry();
                        // Migrates from the queued form, not from the record already migrated to
                        // the previous registry. A failure in these refresh steps leaves the retry
                        // loop and is handled by the outer catch.
                        record = steps_.migrate(match.queued, registry);
                        body = steps_.build_body(record, registry, steps_.clock());
                    } else if (decision.action == "retry") {
                        steps_.sleep(decision.delay);
                    } else {
                        // Rethrows the request error to the outer catch, which gives the match up.
                        throw;
                    }
                }
            }
        } catch (const std::exception& error) {
            if (!is_match_failure(error)) throw;
            fail(match.id, error);
            store_->discard_pending_mask(match.id);
            ++outcome.lost_matches;
            continue;
        }
        // Failures from here on end the run: the server holds the match.
        store_->acknowledge_mask(match.id);
        // Duplicates are counted on top of the other totals, while resolved and server_pending
        // split the uploaded ones. Three receipts, two resolved and one of those a duplicate, give
        // uploaded 3, resolved 2, pending 1, duplicates 1.
        if (receipt->duplicate()) ++outcome.duplicates;
        if (receipt->resolved()) {
            ++outcome.resolved;
        } else {
            ++outcome.server_pending;
        }
        ++outcome.uploaded_matches;
        // Passes the record as last submitted, after any migration, so the save step can see
        // whether its universe fields differ from the stored ones.
        steps_.save_receipt(record, freeze(receipt->mutable_copy()), registry);
    }

    // A run that kept the caller's registry, or never needed one, writes nothing to the cache.
    if (!registry.is_null() && !registry.same(caller_registry)) {
        (void)store_->cache(REGISTRY_CACHE_KEY, registry);
    }
    outcome.synced_at = steps_.time_stamp();
    outcome.active_registry = registry;
    return outcome;
}

std::shared_ptr<LiveUploadCoordinator> create_live_upload_coordinator(std::shared_ptr<account::Api> api,
                                                                      std::shared_ptr<PersistentDataManager> store,
                                                                      std::filesystem::path root) {
    LiveUploadSteps steps;
    // The steps hold weak references and so do not extend the life of the client or the store; the
    // coordinator owns both through its own members.
    std::weak_ptr<account::Api> weak_api = api;
    std::weak_ptr<PersistentDataManager> weak_store = store;
    steps.fetch_registry = [weak_api, root] {
        const auto client = weak_api.lock();
        if (!client) throw StateError("The account client is gone");
        return account::fetch_public_registry(*client, root);
    };
    steps.build_body = build_match_wire_payload;
    steps.migrate = migrate_record;
    steps.save_receipt = [weak_store](const Value& sent, const Value& receipt, const Value& registry) {
        const auto target = weak_store.lock();
        if (!target) throw StateError("The match store is gone");
        hydrate_local_record(*target, sent, receipt, registry);
    };
    steps.clock = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    steps.sleep = [](double seconds) {
        // A zero or negative delay returns at once.
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    auto coordinator = std::make_shared<LiveUploadCoordinator>(std::move(api), std::move(store), std::move(root),
                                                               std::move(steps));
    // Set after construction because the stamp reads the coordinator's own clock step, so
    // replacing that clock changes the stamp too. The reference is weak because the coordinator
    // owns this function, and a shared one would keep it alive forever.
    std::weak_ptr<LiveUploadCoordinator> weak = coordinator;
    coordinator->steps().time_stamp = [weak] {
        const auto self = weak.lock();
        const double now = self ? self->steps().clock() : 0;
        return iso_utc_text(UtcTime(std::chrono::duration_cast<IsoMicroseconds>(std::chrono::duration<double>(now))));
    };
    return coordinator;
}

Value synchronize(const std::shared_ptr<account::Api>& api, const std::shared_ptr<PersistentDataManager>& store,
                  const Value& registry, const std::filesystem::path& root,
                  std::shared_ptr<LiveUploadCoordinator> coordinator) {
    // The root is used only here; a coordinator passed in keeps its own. Runs are serialized per
    // coordinator, so callers that need that must share one.
    if (!coordinator) coordinator = create_live_upload_coordinator(api, store, root);
    // Compares the pointers themselves, so another client object with equal settings is still
    // refused.
    if (coordinator->api() != api || coordinator->store() != store) {
        throw ValueError(std::string(COORDINATOR_OF_ANOTHER_CLIENT));
    }
    return coordinator->run(registry).legacy();
}

}  // namespace lorvane::store
