/*
 * Uploads the stored match history to the server as one import made of numbered parts. A run loads
 * the card registry, opens a session, checks that both speak of the same collection, has the plan
 * cut the matches into parts, sends these in order and then finishes the session. The plan hands
 * out parts by index, and send may split one instead of delivering it, so the number of parts is
 * known only at the end. The quota store hears of the session's start, refusal and end, and the
 * progress is cached in the match store along the way.
 */
#include "store/uploads/history_upload.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include "account/published/card_collection_sync.h"
#include "account/server/api.h"
#include "account/server/api_error.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/decks/deck_size_rules.h"
#include "store/imports/historical_eligibility.h"
#include "store/imports/import_report.h"
#include "store/persistent_data.h"
#include "store/uploads/retry_policy.h"

namespace lorvane::store {
namespace {

// Null becomes empty text here, whatever text_form would make of it, so null and "" compare as
// equal in execute's checks.
std::string upload_text_of(const Value& value) { return value.is_null() ? std::string() : text_form(value); }

Value with_deck_size_rules(const Value& timeline, const Value& registry) {
    const Value* rules = timeline.find("deck_size_rules");
    // Rules that are missing, null or an empty container are filled in from the registry's cards;
    // anything else, even a plain number, counts as given and is kept. The filling works on a
    // thawed copy, so the caller's timeline stays as it was.
    if (rules != nullptr && !rules->is_null() && !(rules->is_container() && rules->size() == 0)) return timeline;
    std::vector<std::string> card_ids;
    for (UniverseCard& card : universe_cards(registry["universe"])) card_ids.push_back(std::move(card.card_id));
    MutableValue copy = thaw(timeline);
    copy["deck_size_rules"] = thaw(cards::timeline_deck_size_rules(card_ids));
    return freeze(std::move(copy));
}

// {import_id, the counters, status}.
Value progress_entry(const std::string& import_id, const MutableValue& counters, std::string_view status) {
    std::vector<Value::Entry> entries{{"import_id", import_id}};
    const Value frozen = freeze(counters);
    for (const auto& entry : frozen.as_map()) entries.push_back(entry);
    entries.emplace_back("status", std::string(status));
    return Value::map(std::move(entries));
}

void add(MutableValue& counters, const char* key, std::int64_t amount) {
    MutableValue& slot = counters[key];
    // A slot that holds no readable integer counts as 0 and is overwritten: adding 100 to 250
    // gives 350, adding it to a null gives 100.
    const std::int64_t current = slot.is_leaf() ? read_int(slot.leaf()).value_or(0) : 0;
    slot = MutableValue(current + amount);
}

double wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

HistoryUploadCoordinator::HistoryUploadCoordinator(std::shared_ptr<PersistentDataManager> store,
                                                   HistoryUploadSteps steps)
    : store_(std::move(store)), steps_(std::move(steps)) {
    // Only the clock, the sleep and the part builder have defaults. The other steps must come set,
    // since execute and send use them without a check.
    if (!steps_.clock) steps_.clock = wall_now;
    if (!steps_.sleep) {
        steps_.sleep = [](double seconds) {
            if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        };
    }
    if (!steps_.build_parts) steps_.build_parts = build_history_upload_batches;
}

std::string HistoryUploadCoordinator::phase() const {
    // State has its own mutex, apart from the one run holds throughout, so another thread can ask
    // for the phase while an upload is going on. After a failure the phase stays at the step that
    // threw.
    std::lock_guard lock(state_mutex_);
    return phase_;
}

std::string HistoryUploadCoordinator::import_id() const {
    std::lock_guard lock(state_mutex_);
    return import_id_;
}

void HistoryUploadCoordinator::set_phase(std::string_view phase) {
    std::lock_guard lock(state_mutex_);
    phase_ = phase;
}

Value HistoryUploadCoordinator::run(std::string_view account_id, const HistoryProgress& progress) {
    std::lock_guard lock(run_mutex_);
    // Another thread waits at the lock above and finds the flag cleared. The flag is there for a
    // call from inside the run, such as from the progress callback, which gets this far only if
    // run_mutex_ can be locked twice by one thread.
    if (executing_) throw StateError(std::string(HISTORY_UPLOAD_EXECUTING));
    executing_ = true;
    // Clears the flag on a throw as well as on a return. Declared after the lock, it is destroyed
    // before the lock is released, so the next caller cannot see a stale true.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{executing_};
    return execute(account_id, progress);
}

Value HistoryUploadCoordinator::execute(std::string_view account_id, const HistoryProgress& progress) {
    set_phase("starting");
    {
        std::lock_guard lock(state_mutex_);
        // Without this, import_id() would go on reporting the previous run's import until the new
        // session has started.
        import_id_.clear();
    }
    part_index_ = 0;

    // Checked before the registry is loaded and the session opened, so an empty history costs no
    // request.
    const std::int64_t found = store_->eligible_history_count();
    if (found <= 0) throw StateError(std::string(NO_ELIGIBLE_HISTORY));
    const Value registry = steps_.load_registry();
    const std::string universe_uid = upload_text_of(registry["universe_uid"]);

    Value start;
    try {
        start = steps_.session->start();
    } catch (const account::ApiError& error) {
        // Only an ApiError is reported to the quota store; any other failure of start passes
        // straight through. The rethrow keeps the error's own type for the caller.
        steps_.quota->session_rejected(account_id, universe_uid, error);
        throw;
    }
    steps_.quota->session_started(account_id, universe_uid, start);
    const std::string import_id = upload_text_of(start["import_id"]);
    {
        // Must be set before the first part goes out, because send reads the id back through
        // import_id().
        std::lock_guard lock(state_mutex_);
        import_id_ = import_id;
    }
    store_->cache(LAST_HISTORY_UPLOAD_KEY, Value::map({{"import_id", start["import_id"]}, {"status", "preparing"}}));

    const Value& raw_timeline = start["timeline"];
    // A timeline that is no map is treated as an empty one, so its fields read as missing in the
    // comparison below.
    const Value timeline = raw_timeline.is_map() ? raw_timeline : Value::map({});
    // One difference in uid, id or hash is enough to stop, before any part is planned or sent.
    if (upload_text_of(start["universe_uid"]) != universe_uid ||
        read_int(timeline["universe_id"]) != read_int(registry["universe_id"]) ||
        upload_text_of(timeline["collection_hash"]) != upload_text_of(registry["collection_hash"])) {
        throw StateError(std::string(UPLOAD_COLLECTION_CHANGED));
    }
    const Value checked = with_deck_size_rules(timeline, registry);

    MutableValue counters = thaw(HistoryImportReportBuilder::upload_counters(found));
    set_phase("preparing");
    // Chooses the match limit of a part here and is handed on to each submit and to finish, so one
    // run keeps to one transport.
    const bool direct = start["transport"].is_string() && start["transport"].as_string() == "r2";
    // A target that is missing, unreadable, zero or negative gives way to the default size.
    std::int64_t target = read_int(start["target_bytes"]).value_or(0);
    if (target <= 0) target = DEFAULT_HISTORY_TARGET_BYTES;
    const std::int64_t max_matches = direct ? DIRECT_PART_MATCHES : DEFAULT_HISTORY_PART_MATCHES;

    std::unique_ptr<HistoryUploadPlan> plan = steps_.open_plan(import_id);
    {
        std::unique_ptr<HistoryUploadPayloadStream> stream =
            steps_.prepare_stream(registry, checked, counters, progress, steps_.clock);
        // The part builder pulls matches through this plain pointer, so the stream has to outlive
        // prepare. The stream also got `counters` by reference; finishing it first and ending the
        // block afterwards keeps it away from the counters the upload loop changes, which are
        // those prepare returned.
        HistoryUploadPayloadStream* source = stream.get();
        const Value stored = plan->prepare(
            steps_.build_parts([source] { return source->next(); }, import_id, target, max_matches), counters);
        stream->finish();
        counters = thaw(stored);
    }
    // The loop below begins at part 0 in every run, so both tallies begin at zero whatever prepare
    // returned.
    counters["uploaded"] = MutableValue(0);
    counters["server_rejected"] = MutableValue(0);
    set_phase("uploading");

    std::int64_t index = 0;
    while (true) {
        part_index_ = index;
        std::optional<std::vector<Value>> part = plan->part(index);
        if (!part) break;
        std::int64_t rejected = 0;
        // False means that the part was split: the index stays, and the next round reads the same
        // number again. If part 3 is split, part(3) is fetched anew and nothing is counted for the
        // failed try.
        if (!send(*plan, index, *part, direct, rejected)) continue;
        // Counts the whole part, refused matches included: 100 matches with 4 refused add 100 to
        // "uploaded" and 4 to "server_rejected".
        add(counters, "uploaded", static_cast<std::int64_t>(part->size()));
        add(counters, "server_rejected", rejected);
        ++index;
        part_index_ = index;
        if (progress) progress(HistoryImportReportBuilder::uploading(freeze(counters)));
        store_->cache(LAST_HISTORY_UPLOAD_KEY, progress_entry(import_id, counters, "uploading"));
    }
    plan.reset();

    set_phase("finishing");
    // After the loop `index` equals the number of parts delivered. If finish throws, the quota
    // store is not told of an end and the cached entry keeps its last status, "uploading" once a
    // part has gone through.
    steps_.session->finish(import_id, index, direct);
    steps_.quota->session_finished(account_id, universe_uid, start);
    const Value report = HistoryImportReportBuilder::upload(start["import_id"], freeze(counters)).payload;
    store_->cache(LAST_HISTORY_UPLOAD_KEY, report);
    set_phase("completed");
    return report;
}

// Returns true once the part is delivered, with `rejected` set, and false once it has been split;
// every other outcome is an exception.
bool HistoryUploadCoordinator::send(HistoryUploadPlan& plan, std::int64_t index, const std::vector<Value>& part,
                                    bool direct, std::int64_t& rejected) {
    const auto matches = static_cast<int>(part.size());
    for (int attempt = 0;; ++attempt) {
        double delay = 0;
        try {
            rejected = steps_.uploader->submit(import_id(), index, part, direct);
            return true;
        } catch (const std::exception& error) {
            // Failures that are not of the request itself are passed on at once, without asking
            // the retry policy.
            if (!is_request_failure(error)) throw;
            const RetryDecision decision =
                RetryPolicy::decide(RetryOperation::history_part, error, attempt, steps_.clock(), matches);
            // Stands before the attempt limit, so a split is still possible on the last attempt;
            // the pieces then start again at attempt 0 through a new call.
            if (decision.action == "split") {
                plan.split(index, part);
                return false;
            }
            // With a limit of 3, attempts 0, 1 and 2 are made and the failure of attempt 2 is
            // thrown without another wait.
            if (decision.action != "retry" || attempt + 1 >= HISTORY_PART_ATTEMPTS) throw;
            delay = decision.delay;
        }
        // Waits outside the catch block, when the caught error has already been let go.
        steps_.sleep(delay);
    }
}

std::shared_ptr<HistoryUploadCoordinator> create_history_upload_coordinator(
    std::shared_ptr<account::Api> api, std::shared_ptr<PersistentDataManager> store,
    std::optional<std::filesystem::path> root, std::shared_ptr<account::Api> public_api,
    std::shared_ptr<cards::MetadataCatalogRepository> catalog, std::shared_ptr<HistoryUploadQuotaStore> quota) {
    if (!public_api) public_api = api;
    if (!quota) quota = std::make_shared<HistoryUploadQuotaStore>(store);
    // Plans go under the given root, or else beside the store's own file. The registry loader
    // below gets `root` itself, which may be empty.
    const std::filesystem::path plan_root = root ? *root : store->path().parent_path();
    HistoryUploadSteps steps;
    steps.load_registry = [public_api, root, catalog] {
        return account::fetch_active_card_collection(*public_api, root, "Standard", catalog);
    };
    steps.session = std::make_shared<HistoryUploadSessionClient>(api->account_call());
    steps.uploader = std::make_shared<HistoryPartUploader>(api->account_call(), api->object_transfer());
    steps.quota = std::move(quota);
    // The step holds the store weakly and takes a strong reference only when a stream is made; the
    // stream receives that one.
    std::weak_ptr<PersistentDataManager> weak_store = store;
    steps.prepare_stream = [weak_store](const Value& registry, const Value& timeline, MutableValue& counters,
                                        HistoryProgress progress, WallClock clock) {
        auto target = weak_store.lock();
        if (!target) throw StateError("The match store is gone");
        return std::make_unique<HistoryUploadPayloadStream>(std::move(target), registry, timeline, counters,
                                                            std::move(progress), clock);
    };
    steps.open_plan = [plan_root](const std::string& import_id) {
        return FrozenHistoryUploadPlanStore::open(plan_root, import_id);
    };
    // The store is moved only here, after its path, the default quota store and the weak pointer
    // have been taken from it.
    return std::make_shared<HistoryUploadCoordinator>(std::move(store), std::move(steps));
}

Value upload_history(std::shared_ptr<account::Api> api, std::shared_ptr<PersistentDataManager> store,
                     std::optional<std::filesystem::path> root, const HistoryProgress& progress,
                     std::shared_ptr<account::Api> public_api, std::string_view account_id,
                     std::shared_ptr<cards::MetadataCatalogRepository> catalog,
                     std::shared_ptr<HistoryUploadQuotaStore> quota) {
    // The coordinator lives only for this call. A caller who wants to read phase() or import_id()
    // during the upload has to create one and keep it.
    const auto coordinator = create_history_upload_coordinator(std::move(api), std::move(store), std::move(root),
                                                               std::move(public_api), std::move(catalog),
                                                               std::move(quota));
    return coordinator->run(account_id, progress);
}

}  // namespace lorvane::store
