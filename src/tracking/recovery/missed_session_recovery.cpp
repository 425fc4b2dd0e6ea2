/*
 * Replays saved log sessions and stores the finished games that local history lacks. Games are
 * read one at a time, encoded, filtered by a first cutoff and gathered into a batch; a full batch
 * goes to the commit step, which holds the store's write scope and decides afresh against the
 * records as they are then. There a game either heals the capture-error row with its id or is
 * added as a new record. A changed card universe or a cancel found at commit time ends the run as
 * stale, with earlier batches kept.
 */
#include "tracking/recovery/missed_session_recovery.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "capture/encoding/capture_encoder.h"
#include "capture/encoding/capture_failure.h"
#include "store/imports/import_duplicates.h"
#include "store/persistent_data.h"
#include "tracking/rank/verified_game_ranks.h"

namespace lorvane::tracking {

namespace {

// An unreadable cutoff must not stop the recovery, so it is handed on as an empty value.
Value recovery_after(const store::PersistentDataManager& store) {
    try {
        return store.cache(CAPTURE_RECOVERY_AFTER);
    } catch (const ValueError&) {
        return Value();  // unreadable counts as the minimum
    }
}

}  // namespace

MissedSessionRecoveryCoordinator::MissedSessionRecoveryCoordinator(
    std::shared_ptr<cards::MetadataCatalogRepository> metadata, std::size_t batch_size,
    contract::TimeBucketClock clock, const date::time_zone* zone)
    : state_(std::move(metadata), batch_size, std::move(clock), zone) {}

RecoveryReport MissedSessionRecoveryCoordinator::recover(store::PersistentDataManager& store,
                                                         const Value& registry,
                                                         const capture::ReplaySource& source,
                                                         const RecoveryCancelled& cancelled,
                                                         const std::filesystem::path& root) {
    // 1.
    const std::lock_guard lock(state_.lock());
    const RegistryScope expected = registry_scope(registry);
    state_.enter_scope(store.path(), expected);
    state_.resume_display(store, expected);
    RecoveryReport report;
    if (!RecoveryRunState::scope_holds(store, expected, cancelled)) {
        report.stale = true;
        return report;
    }

    // 2.
    const Value hydrated = state_.hydrate(registry, root);
    // Made outside the per-game handlers, so its failure ends the run instead of turning each game
    // into a skipped one.
    const auto encoder = capture::CaptureEncoder::from_registry(hydrated);
    // A function rather than a value, because a long replay may pass midnight and the commit asks
    // for the day start again.
    const auto minimum = [this] { return local_day_start(state_.clock().wall_time(), state_.zone()); };
    // This first cutoff just saves work on old games; the commit computes its own from the current
    // records.
    const double cutoff = recovery_cutoff(store.records(true), recovery_after(store), minimum());

    std::vector<Value> batch;
    // 4. False when the run ends stale.
    const auto commit = [&]() -> bool {
        const auto scope = store.write_scope();
        if (!RecoveryRunState::scope_holds(store, expected, cancelled)) {
            report.stale = true;
            return false;
        }
        // Read again under the write scope, so records saved during the replay take part in the
        // cutoff and the duplicate check.
        const std::vector<Value> current = store.records(true);
        const double now_cutoff = recovery_cutoff(current, recovery_after(store), minimum());
        const RecoveryDuplicateMatcher matcher(current);
        std::map<std::string, Value> errors;
        for (const Value& record : current) {
            if (record["source"] == Value(capture::SOURCE_CAPTURE_ERROR) && record["id"].is_string()) {
                errors.emplace(record["id"].as_string(), record);
            }
        }
        // Holds the ids taken from this batch. Games of earlier batches need no entry, as they are
        // already among the current records.
        std::set<std::string> admitted;
        std::vector<Value> healed;
        std::vector<Value> added;
        std::vector<std::string> ids;
        const auto matches = [&matcher](const Value& row) { return matcher.matches(row); };
        for (const Value& row : batch) {
            if (store::ImportDuplicateResolver::recovery(row, now_cutoff, admitted, matches).action == "skip") {
                ++report.skipped;
                continue;
            }
            const std::string id = row["id"].as_string();
            admitted.insert(id);
            ids.push_back(id);
            // An id that belongs to an error row goes through an update of that row; the others
            // are imported as new records.
            if (const auto error = errors.find(id); error != errors.end()) {
                healed.push_back(restore_game_rank(store, copy_protected_fields(row, error->second)));
            } else {
                added.push_back(restore_game_rank(store, row));
            }
        }
        if (!healed.empty()) {
            store.update_existing_many(healed);
            report.recovered += static_cast<std::int64_t>(healed.size());
        }
        // Adds the count the store returns, which need not equal the number of rows handed over.
        if (!added.empty()) report.recovered += store.save_imported_many(added);
        state_.apply_display(store, registry, ids, report);
        batch.clear();
        return true;
    };

    // 3.
    capture::ReplayOptions options;
    options.cancelled = cancelled;
    capture::ReplayRun run = capture::HearthstoneHistoryReplayReader().games(source, options);
    // Errors from reading the replay arise here, outside the handlers below, and so reach the
    // caller; encoding errors cost just the one game.
    while (const std::optional<capture::DetectedMatchSnapshot> game = run.next()) {
        ++report.examined;
        std::optional<Value> row;
        try {
            MutableValue record = thaw(encoder->record(*game, capture::DEFAULT_RANK));
            record["classification_status"] = MutableValue(Value(LOCAL_RECOVERED));
            const Value frozen = freeze(std::move(record));
            const std::optional<double> played = recovery_timestamp(frozen["played_at_utc"]);
            // The comparison is strict: with a cutoff of 1000, a game played at 1000 is skipped
            // and one at 1001 is kept. A game without a readable time is skipped too.
            if (played && *played > cutoff) row = RecoveryRunState::validated(store, frozen);
        } catch (const ValueError&) {
        } catch (const TypeError&) {
        } catch (const MissingKeyError&) {
        }
        if (!row) {
            ++report.skipped;
            continue;
        }
        batch.push_back(*row);
        // With a batch size of two, five accepted games commit after the second and the fourth,
        // and the fifth is left for the commit after the loop.
        if (batch.size() >= state_.batch_size() && !commit()) return report;
    }

    // 5.
    if (!batch.empty() || report.examined == 0) (void)commit();
    // A replay that yielded no game has still made one commit with an empty batch, which gives
    // pending display work its turn.
    return report;
}

}  // namespace lorvane::tracking
