/*
 * Runs one import of a foreign history source into the local store, from the provider check to the
 * final report. The coordinator's run loads the registry and timeline, may return early on a
 * completed checkpoint, reads the source, and then gives the store's writer a pull function over
 * an Evaluation, which judges the records one by one and keeps the counters the report is made
 * from. Loading, reading, judging and the clock go through a struct of function ports. The
 * migrator puts a lock, a running flag and a derived checkpoint key around this.
 */
#include "store/imports/tracker_import.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "account/server/api.h"
#include "base/error.h"
#include "capture/encoding/capture_encoder.h"
#include "contract/clock.h"
#include "store/database/snapshot_repository.h"
#include "store/imports/hdt/hdt_history.h"
#include "store/imports/import_audit.h"
#include "store/imports/import_checkpoints.h"
#include "store/imports/import_duplicates.h"
#include "store/imports/import_report.h"
#include "store/imports/import_writer.h"
#include "store/imports/migration_admission.h"
#include "store/imports/saved_logs/hearthstone_history.h"
#include "store/persistent_data.h"
#include "store/records/record_identity.h"
#include "store/uploads/match_wire_payload.h"

namespace lorvane::store {

namespace {

bool supported(std::string_view provider) { return provider == PROVIDER_HDT || provider == PROVIDER_HEARTHSTONE; }

std::string tracker_text_of(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

std::string capitalized(std::string_view provider) {
    std::string name(provider);
    // ASCII small letters lie 32 above their capitals, so "hdt" becomes "Hdt". An empty name, or
    // one that starts with another character, stays as it is.
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') name.front() = static_cast<char>(name.front() - 32);
    return name;
}

// An empty callback is allowed and makes the import silent.
void tell(const TrackerProgress& progress, std::string_view text) {
    if (progress) progress(text);
}

// Adds one to a counter. A slot that holds no integer yet counts as 0, so the first raise of a key
// leaves it at 1.
void raise(MutableValue& counters, std::string_view key) {
    MutableValue& slot = counters[key];
    const Value& current = slot.is_leaf() ? slot.leaf() : Value();
    slot = (current.is_int() ? current.as_int() : 0) + 1;
}

// The evaluation of one import, pulled item by item by the writer: reader
// errors first, then the records in budget-sized batches with their prior
// stored records.
class Evaluation {
public:
    // The ports, the registry, the store and the progress callback are kept by reference and must
    // outlive this object. run() meets this because they are its members, its arguments or locals
    // declared before the evaluation.
    Evaluation(const TrackerImportPorts& ports, std::string provider, const Value& registry, ImportEncoder encoder,
               std::shared_ptr<const HistoricalMatchValidator> validator,
               std::shared_ptr<const HistoryAuditBuilder> audit, const Value& source,
               std::shared_ptr<const HistorySnapshot> snapshot, const PersistentDataManager& store,
               const TrackerProgress& progress)
        : ports_(ports),
          provider_(std::move(provider)),
          registry_(registry),
          encoder_(std::move(encoder)),
          validator_(std::move(validator)),
          audit_(std::move(audit)),
          errors_(source["errors"]),
          records_(source["records"]),
          snapshot_(std::move(snapshot)),
          store_(store),
          progress_(progress),
          counters_(thaw(HistoryImportReportBuilder::local_counters(source))),
          batch_rows_(static_cast<std::size_t>(ports.budget().rows())) {
        total_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(record_count()));
    }

    // Gives one item per call and nullopt once both lists are used up: first an audit row for each
    // reader error, then one judgement per record. An item without content does not mean the end,
    // because a record skipped in favour of a live one yields exactly that.
    std::optional<EvaluatedImport> next() {
        if (errors_.is_sequence() && error_at_ < errors_.size()) {
            const Value& error = errors_.at(error_at_++);
            ++audit_count_;
            return EvaluatedImport{std::nullopt, audit_->parser_error(provider_, tracker_text_of(error)), std::nullopt};
        }
        if (record_at_ >= record_count()) return std::nullopt;
        // Both window bounds start at 0, so the first record loads the first batch. With 1200
        // records and a budget of 500 rows, this happens at positions 0, 500 and 1000, and record
        // 503 then finds its stored counterpart at priors_[3].
        if (record_at_ >= batch_end_) load_batch();
        const Value& record = records_.at(record_at_);
        const Value& prior = priors_[record_at_ - batch_start_];
        // Advanced before the progress text is made, so the text counts from 1.
        ++record_at_;
        if (const auto text = HistoryImportReportBuilder::filtering(provider_, static_cast<std::int64_t>(record_at_),
                                                                    total_)) {
            tell(progress_, *text);
        }
        return judge(record, prior);
    }

    [[nodiscard]] std::size_t record_count() const { return records_.is_sequence() ? records_.size() : 0; }
    [[nodiscard]] Value counters() const { return freeze(counters_); }
    [[nodiscard]] std::int64_t audit_count() const noexcept { return audit_count_; }
    [[nodiscard]] const std::vector<std::string>& stored_ids() const noexcept { return stored_ids_; }

private:
    // Fills priors_ with exactly one entry per record of the window, which next() relies on when
    // it indexes by position. A record whose id is not a string, or is not stored, gets an empty
    // map as placeholder. A snapshot is asked id by id; without one, the store is asked once for
    // the ids of the whole batch.
    void load_batch() {
        batch_start_ = record_at_;
        batch_end_ = std::min(record_count(), batch_start_ + batch_rows_);
        priors_.clear();
        std::vector<std::string> ids;
        for (std::size_t i = batch_start_; i < batch_end_; ++i) {
            const Value& id = records_.at(i)["id"];
            if (id.is_string()) ids.push_back(id.as_string());
        }
        std::map<std::string, Value> looked_up;
        if (!snapshot_) {
            for (const Value& stored : store_.records_by_ids(ids)) {
                if (stored.is_map() && stored["id"].is_string()) looked_up.emplace(stored["id"].as_string(), stored);
            }
        }
        for (std::size_t i = batch_start_; i < batch_end_; ++i) {
            const Value& id = records_.at(i)["id"];
            Value prior = Value::map({});
            if (id.is_string()) {
                if (snapshot_) {
                    if (const Value* stored = snapshot_->find(id.as_string())) prior = *stored;
                } else if (const auto found = looked_up.find(id.as_string()); found != looked_up.end()) {
                    prior = found->second;
                }
            }
            priors_.push_back(std::move(prior));
        }
    }

    // Lets the stored record decide first and the validation second. A live counterpart ends the
    // matter with a counter and no audit row, a deleted one with a counter and a row. Other
    // records are converted, given a payload and validated, and end in either an accepted or a
    // rejected row. audit_count_ goes up on each path that returns a row, so the two must be
    // changed together.
    EvaluatedImport judge(const Value& record, const Value& prior) {
        const std::string id = tracker_text_of(record["id"]);
        const ImportDuplicateDecision decision = ImportDuplicateResolver::local(provider_, prior);
        if (decision.action == "skip_live") {
            raise(counters_, "skipped_existing_live");
            return EvaluatedImport{};
        }
        if (decision.action == "skip_deleted") {
            raise(counters_, "skipped_deleted");
            ++audit_count_;
            // The deleted record stays stored as the player left it: it is
            // where every later import's duplicate rule finds the deletion.
            return EvaluatedImport{std::nullopt, audit_->deleted(record), std::nullopt};
        }
        // These stay outside the try block so that a refusal can show how far the record came: a
        // stage that was not reached is passed to the audit row as a null pointer, and the time
        // stays 0 until the clock has been read.
        std::optional<Value> canonical;
        std::optional<Value> payload;
        double now = 0;
        bool validated = false;
        // Shared by the three handlers below. Those error kinds refuse a single record and let the
        // import go on; an exception of another kind leaves next() and reaches whoever is pulling
        // the items.
        const auto refused = [&](const std::exception& error) {
            raise(counters_, ports_.reason_key(error.what(), freeze(counters_)));
            ++audit_count_;
            Value row = audit_->rejected(record, error.what(), canonical ? &*canonical : nullptr,
                                         payload ? &*payload : nullptr, now);
            // The record travels along only if validation had already passed when the error came;
            // before that point the item carries just the audit row and the source id.
            return EvaluatedImport{validated ? canonical : std::nullopt, std::move(row), id};
        };
        try {
            canonical = ports_.canonicalize(record, registry_, encoder_);
            payload = historical_match_payload(*canonical, ports_.payload(*canonical, registry_));
            now = ports_.clock();
            const Value entry = validator_->validate(*payload, now);
            MutableValue accepted = thaw(*canonical);
            // The patch number found by the validator replaces whatever the record carried, under
            // both field names, so the stored record agrees with the entry that its audit row is
            // built from.
            accepted["patch"] = entry["patch_number"];
            accepted["server_patch_id"] = entry["patch_number"];
            accepted["classification_status"] = HISTORICAL_LOCAL_STATUS;
            accepted["history_eligible"] = true;
            accepted["history_filter_reason"] = "";
            canonical = freeze(std::move(accepted));
            // Set only after canonical holds the annotated record, because refused() returns
            // canonical when this flag is true.
            validated = true;
            // Built before the counters change: if this throws, the record is counted once, as a
            // refusal, and not as eligible too.
            Value row = audit_->accepted(*canonical, entry);
            raise(counters_, "eligible");
            ++audit_count_;
            stored_ids_.push_back(tracker_text_of((*canonical)["id"]));
            return EvaluatedImport{canonical, std::move(row), std::nullopt};
        } catch (const ValueError& e) {
            return refused(e);
        } catch (const MissingKeyError& e) {
            return refused(e);
        } catch (const TypeError& e) {
            return refused(e);
        }
    }

    const TrackerImportPorts& ports_;
    std::string provider_;
    const Value& registry_;
    ImportEncoder encoder_;
    std::shared_ptr<const HistoricalMatchValidator> validator_;
    std::shared_ptr<const HistoryAuditBuilder> audit_;
    Value errors_;
    Value records_;
    std::shared_ptr<const HistorySnapshot> snapshot_;
    const PersistentDataManager& store_;
    const TrackerProgress& progress_;
    MutableValue counters_;
    std::size_t batch_rows_;
    std::int64_t total_ = 1;
    // The two positions only move forward, so an Evaluation can be drained once.
    std::size_t error_at_ = 0;
    std::size_t record_at_ = 0;
    // The loaded window runs from batch_start_ up to, but not including, batch_end_.
    std::size_t batch_start_ = 0;
    std::size_t batch_end_ = 0;
    std::vector<Value> priors_;
    std::int64_t audit_count_ = 0;
    // Ids of the accepted records in source order. run() uses them to limit the display refresh to
    // what this import brought in.
    std::vector<std::string> stored_ids_;
};

}  // namespace

Value TrackerImportCoordinator::run(std::string_view path, std::string_view provider, const TrackerProgress& progress,
                                    const std::optional<Value>& source_report,
                                    const std::optional<std::string>& expected_universe_uid,
                                    const TrackerCheckpoint& checkpoint, bool reuse) {
    if (!supported(provider)) throw ValueError(std::string(UNSUPPORTED_TRACKER_PROVIDER));
    // The scope object lives until run() ends, so the early return for a completed checkpoint is
    // covered by it as well.
    const MigrationAdmission::Scope admitted = store_.migration_admission().enter();

    // 1-2. The universe and its timeline.
    tell(progress, LOADING_BOOTSTRAP);
    const ImportRuntime runtime = ports_.runtime();
    // Refers into the local runtime, which has to stay alive to the end because the evaluation
    // keeps this reference.
    const Value& registry = runtime.registry;
    // Checked before the checkpoint and the source are touched, so an import prepared for another
    // universe changes nothing. A registry without a text uid counts as an empty one in the
    // comparison.
    if (expected_universe_uid && tracker_text_of(registry["universe_uid"]) != *expected_universe_uid) {
        throw ValueError(std::string(UNIVERSE_CHANGED));
    }

    // 3-4. The checkpoint.
    std::optional<std::string> key;
    // A checkpoint that holds neither alternative leaves the key empty, and then no checkpoint is
    // looked up or written. The function form is called only here, because the universe it needs
    // is known only once the registry is loaded.
    if (const auto* fixed = std::get_if<std::string>(&checkpoint)) {
        key = *fixed;
    } else if (const auto* make = std::get_if<std::function<std::string(std::string_view)>>(&checkpoint)) {
        key = (*make)(checkpoint_universe(registry));
    }
    if (key && reuse) {
        const Value stored = store_.read_import_checkpoint(*key);
        // Only a completed flag that is a real boolean true ends the import early; any other
        // stored value leads to a full run. A completed checkpoint whose report is not a map still
        // returns a map, holding just the flag set below.
        if (stored.is_map() && stored["completed"].is_bool() && stored["completed"].as_bool()) {
            tell(progress, ALREADY_MIGRATED);
            MutableValue report = stored["report"].is_map() ? thaw(stored["report"]) : MutableValue::map();
            report["already_migrated"] = true;
            return freeze(std::move(report));
        }
    }

    // 5. The source.
    const Value& bootstrap = runtime.timeline["bootstrap"];
    const std::string effective_at = tracker_text_of(bootstrap["effective_at"]);
    tell(progress, "Reading " + capitalized(provider) + " from Bootstrap 0 (" + effective_at + ")…");
    // When the caller hands in a report, the reader port is not called, and path and cutoff have
    // no further effect here.
    const Value source = source_report ? *source_report : ports_.read_source(provider, path, effective_at);

    // 6. The judges.
    const ImportEncoder encoder = ports_.encoder(registry);
    const std::shared_ptr<const HistoricalMatchValidator> validator = ports_.validator(runtime.timeline);
    // The audit builder receives the timeline held by the validator, so both work from the same
    // patches.
    const std::shared_ptr<const HistoryAuditBuilder> audit = ports_.audit(registry, validator->patches().timeline());

    // 7-11. Evaluation and commit under the write scope.
    PersistentDataManager::WriteScope scope = store_.write_scope();
    const std::shared_ptr<const HistorySnapshot> snapshot = store_.snapshot();
    Evaluation evaluation(ports_, std::string(provider), registry, encoder, validator, audit, source, snapshot, store_,
                          progress);
    Value prepared;
    const auto prepare = [&] {
        prepared = HistoryImportReportBuilder::local(provider, evaluation.counters(),
                                                     static_cast<std::int64_t>(evaluation.record_count()),
                                                     evaluation.audit_count())
                       .payload;
    };
    const std::function<std::optional<MigrationCheckpoint>()> checkpoint_of =
        [&]() -> std::optional<MigrationCheckpoint> {
        // Compares the pointers and not the contents. The duplicate decisions were made against
        // the first snapshot; if another has taken its place, they may no longer hold, and the
        // throw keeps the checkpoint from being handed over.
        if (snapshot && store_.snapshot() != snapshot) throw ValueError(std::string(HISTORY_CHANGED_DURING_MIGRATION));
        // Needed even without a key, because the same report is cached and returned at the end.
        prepare();
        if (!key) return std::nullopt;
        return MigrationCheckpoint{*key, Value::map({{"completed", true}, {"report", prepared}})};
    };
    const MigrationBatchBuilder batches(ports_.budget());
    (void)store_.apply_history_import_batches(batches.build([&evaluation] { return evaluation.next(); }),
                                              checkpoint_of);
    if (prepared.is_null()) prepare();  // a writer that had nothing to commit

    const Value cached = store_.cache(CARD_UNIVERSE_REGISTRY);
    const Value& display = cached.is_map() ? cached : registry;
    // The cached registry is preferred for display, but only if it describes the same card
    // collection as the one the records were encoded with. On different hashes the refresh is left
    // out. Without a cached map, the registry is compared with itself and passes.
    if (display["collection_hash"] == registry["collection_hash"]) {
        (void)store_.apply_registry_display(display, evaluation.stored_ids());
    }
    (void)store_.cache(LAST_HISTORY_IMPORT_KEY, prepared);
    // Released early so that the closing progress callback does not run under the write scope.
    scope.unlock();
    tell(progress, HistoryImportReportBuilder::local_completed(prepared));
    return prepared;
}

TrackerImportPorts tracker_import_ports(account::Api& api, const std::optional<std::filesystem::path>& root,
                                        account::Api* public_client,
                                        std::shared_ptr<cards::MetadataCatalogRepository> catalog) {
    account::Api& client = public_client != nullptr ? *public_client : api;
    TrackerImportPorts ports;
    // client is itself a reference, so the capture refers to the caller's object and not to
    // something that ends with this function. root and catalog are copied into the lambda.
    ports.runtime = [&client, root, catalog] { return import_runtime(client, root, catalog); };
    ports.read_source = [](std::string_view provider, std::string_view path, const std::string& cutoff) {
        // Any provider other than this one falls through to the saved log reader, which works
        // because run() has refused unsupported names before it reads.
        if (provider == PROVIDER_HDT) return read_hdt_history(path, cutoff).to_value();
        return read_hearthstone_history(path, cutoff).to_value();
    };
    ports.encoder = [](const Value& registry) { return capture::CaptureEncoder::from_registry(registry); };
    ports.validator = [](const Value& timeline) { return std::make_shared<const HistoricalMatchValidator>(timeline); };
    ports.audit = [](const Value& registry, const Value& timeline) {
        return std::make_shared<const HistoryAuditBuilder>(registry, timeline);
    };
    ports.canonicalize = [](const Value& record, const Value& registry, const ImportEncoder& encoder) {
        return build_imported_match_record(record, registry, encoder);
    };
    ports.payload = [](const Value& canonical, const Value& registry) {
        return build_match_wire_payload(canonical, registry, contract::SYSTEM_CLOCK.wall_time());
    };
    ports.clock = [] { return contract::SYSTEM_CLOCK.wall_time(); };
    ports.reason_key = [](std::string_view error, const Value& counters) {
        return HistoryImportReportBuilder::reason_key(error, counters);
    };
    ports.budget = [] { return MigrationBudget(TRACKER_IMPORT_BUDGET_ROWS); };
    return ports;
}

TrackerImportCoordinator create_tracker_import_coordinator(account::Api& api, PersistentDataManager& store,
                                                           const std::optional<std::filesystem::path>& root,
                                                           account::Api* public_client,
                                                           std::shared_ptr<cards::MetadataCatalogRepository> catalog) {
    return TrackerImportCoordinator(store, tracker_import_ports(api, root, public_client, std::move(catalog)));
}

Value import_history(account::Api& api, PersistentDataManager& store, std::string_view path,
                     const std::optional<std::filesystem::path>& root, const TrackerProgress& progress,
                     account::Api* public_client, std::string_view provider, const std::optional<Value>& source_report,
                     const std::optional<std::string>& expected_universe_uid, const TrackerCheckpoint& checkpoint,
                     bool reuse, std::shared_ptr<cards::MetadataCatalogRepository> catalog) {
    TrackerImportCoordinator coordinator =
        create_tracker_import_coordinator(api, store, root, public_client, std::move(catalog));
    return coordinator.run(path, provider, progress, source_report, expected_universe_uid, checkpoint, reuse);
}

TrackerMigrator::TrackerMigrator(account::Api& api, PersistentDataManager& store,
                                 std::optional<std::filesystem::path> root, account::Api* public_client,
                                 HistoryImporter importer, std::shared_ptr<cards::MetadataCatalogRepository> catalog)
    : api_(api),
      store_(store),
      root_(std::move(root)),
      public_client_(public_client),
      importer_(importer ? std::move(importer) : HistoryImporter(import_history)),
      catalog_(std::move(catalog)) {}

Value TrackerMigrator::migrate(std::string_view path, std::string_view provider, const TrackerProgress& progress,
                               const std::optional<Value>& source_report,
                               const std::optional<std::string>& expected_universe_uid) {
    if (!supported(provider)) throw ValueError(std::string(UNSUPPORTED_TRACKER_PROVIDER));
    // running_ is read and written only while this lock is held. The provider is checked first, so
    // a wrong name fails without waiting for another migration.
    const std::lock_guard lock(store_.migration_lock());
    if (running_) throw StateError(std::string(MIGRATION_ALREADY_RUNNING));
    running_ = true;
    struct Clear {
        bool& flag;
        // The guard is declared after the lock and is therefore destroyed before it: the flag is
        // cleared while the mutex is still held, also when the importer throws.
        ~Clear() { flag = false; }
    } const clear{running_};
    // The lambda below gets strings of its own, since string views would dangle if the function
    // outlived this call.
    const std::string source_path(path);
    const std::string source_provider(provider);
    const TrackerCheckpoint checkpoint = std::function<std::string(std::string_view)>(
        [source_path, source_provider](std::string_view universe) {
            return migration_key(source_provider, source_path, universe);
        });
    return importer_(api_, store_, path, root_, progress, public_client_, provider, source_report,
                     expected_universe_uid, checkpoint, true, catalog_);
}

}  // namespace lorvane::store
